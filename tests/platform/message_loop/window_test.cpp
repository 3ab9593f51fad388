/*
 * Exercises window creation, lookup and destruction through the platform layer, once with a
 * CWindowImpl subclass that counts its messages and once with a bare window procedure. Windows are
 * message-only unless a case needs a top-level one. The counting tests share one window class, so
 * the lookup case relies on no other top-level window of that class being alive. Messages arrive
 * inside the create and destroy calls, so the counters can be read straight afterwards without
 * running a loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/window_impl.h"

namespace {

class CCountingWindow : public platform::CWindowImpl<CCountingWindow> {
 public:
  static std::u16string GetWndClassName() { return u"WindowTestCounting"; }
  // A result of 0 for WM_CREATE lets creation go on; -1 would cancel the window. Other messages
  // are reported as not handled.
  BOOL ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result,
                            DWORD) override {
    if (message == WM_CREATE) ++creates;
    if (message == WM_DESTROY) ++destroys;
    result = 0;
    return message == WM_CREATE || message == WM_DESTROY;
  }
  void OnFinalMessage(HWND) override { ++finals; }
  int creates = 0;
  int destroys = 0;
  int finals = 0;
};

TEST(Window, ClassIsRegisteredOnceAndEachWindowGetsItsMessages) {
  CCountingWindow a;
  CCountingWindow b;
  ASSERT_NE(a.Create(HWND_MESSAGE, {0, 0, 1, 1}, u"", WS_CHILD), nullptr);
  ASSERT_NE(b.Create(HWND_MESSAGE, {0, 0, 1, 1}, u"", WS_CHILD), nullptr);
  EXPECT_NE(a.hwnd, b.hwnd);
  // The class exists now: registering it again is refused.
  EXPECT_EQ(platform::RegisterClass(u"WindowTestCounting", platform::DefWindowProc), 0);
  // Still 1 although b was made from the same class: b's WM_CREATE went to b's own counter.
  EXPECT_EQ(a.creates, 1);
  EXPECT_TRUE(a.DestroyWindow());
  EXPECT_EQ(a.destroys, 1);
  // The final message comes before DestroyWindow returns, and by then the handle is cleared too.
  EXPECT_EQ(a.finals, 1);
  EXPECT_EQ(a.hwnd, nullptr);
  EXPECT_EQ(b.destroys, 0);
  b.DestroyWindow();
}

TEST(Window, FindWindowSkipsMessageOnlyWindows) {
  CCountingWindow hidden;
  ASSERT_NE(hidden.Create(HWND_MESSAGE, {0, 0, 1, 1}, u"", WS_CHILD), nullptr);
  EXPECT_EQ(platform::FindWindow(u"WindowTestCounting"), nullptr);
  CCountingWindow top;
  // Wine refuses top-level windows while its desktop process starts (or starts again, once the
  // last window of the session has gone); Windows makes the window at the first try.
  HWND topHwnd = nullptr;
  // At most 100 tries, 50 ms apart, so about five seconds before the test gives up.
  for (int attempt = 0; attempt < 100 && topHwnd == nullptr; ++attempt) {
    topHwnd = top.Create(nullptr, {0, 0, 10, 10}, u"t", WS_OVERLAPPEDWINDOW);
    if (topHwnd == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(topHwnd, nullptr);
  EXPECT_EQ(platform::FindWindow(u"WindowTestCounting"), topHwnd);
  top.DestroyWindow();
  // The message-only window of the same class is still alive here, so a null result shows it was
  // skipped.
  EXPECT_EQ(platform::FindWindow(u"WindowTestCounting"), nullptr);
  hidden.DestroyWindow();
}

TEST(Window, RegisteredMessagesAreStablePerName) {
  UINT a = platform::RegisterWindowMessage(u"NuvoTest_A");
  UINT b = platform::RegisterWindowMessage(u"NuvoTest_B");
  // Registered messages lie in 0xC000 to 0xFFFF; the 0 that signals failure is caught here as
  // well.
  EXPECT_GE(a, 0xC000u);
  EXPECT_NE(a, b);
  EXPECT_EQ(platform::RegisterWindowMessage(u"NuvoTest_A"), a);
}

// What a procedure of its own sees in the creation record, for a window the framework does not
// make.
struct CreationSeen {
  int creates = 0;
  platform::CREATESTRUCT record;
};
// Global because the window procedure has no other way to hand its findings to the test.
CreationSeen creationSeen;

LRESULT CALLBACK RecordCreation(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    ++creationSeen.creates;
    // Copied by value, as the record lParam points to is valid only while the message is handled.
    creationSeen.record = *reinterpret_cast<const platform::CREATESTRUCT*>(lParam);
    return 0;
  }
  // The default procedure gets the creation record as the procedure got it.
  return platform::DefWindowProc(window, message, wParam, lParam);
}

TEST(Window, TheCreationRecordCarriesTheCreationArguments) {
  ASSERT_NE(platform::RegisterClass(u"WindowTestCreationRecord", &RecordCreation), 0);
  int cookie = 0;
  HWND hwnd = platform::CreateWindowEx(0, u"WindowTestCreationRecord", u"", WS_CHILD, 3, 4, 5, 6,
                                       HWND_MESSAGE, &cookie);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(creationSeen.creates, 1);
  EXPECT_EQ(creationSeen.record.createParams, &cookie);
  EXPECT_EQ(creationSeen.record.x, 3);
  EXPECT_EQ(creationSeen.record.y, 4);
  EXPECT_EQ(creationSeen.record.cx, 5);
  EXPECT_EQ(creationSeen.record.cy, 6);
  EXPECT_EQ(creationSeen.record.style & WS_CHILD, WS_CHILD);
  EXPECT_TRUE(platform::DestroyWindow(hwnd));
}

TEST(Window, OtherThreadsCannotDriveAWindow) {
  CCountingWindow w;
  HWND hwnd = w.Create(HWND_MESSAGE, {0, 0, 1, 1}, u"", WS_CHILD);
  ASSERT_NE(hwnd, nullptr);
  // Both results start at the opposite of what is expected, so a call that did nothing could not
  // pass.
  BOOL destroyed = TRUE;
  UINT_PTR timer = 1;
  std::thread other([&] {
    destroyed = platform::DestroyWindow(hwnd);
    timer = platform::SetTimer(hwnd, 3, 10);
  });
  other.join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(timer, 0u);
  EXPECT_TRUE(platform::IsWindow(hwnd));
  w.DestroyWindow();
}

}  // namespace
