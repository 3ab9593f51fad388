#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/message_loop.h"
#include "platform/message_loop_frame.h"
#include "platform/window_impl.h"

namespace {

using namespace std::chrono_literals;
using platform::CEvent;

constexpr UINT WM_TEST = WM_APP + 1;

// A message-only window that records what reaches it.
class CRecorderWindow : public platform::CWindowImpl<CRecorderWindow> {
 public:
  static std::u16string GetWndClassName() { return u"LoopTestRecorder"; }
  BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result,
                            DWORD) override {
    if (message == WM_TEST || message == WM_TIMER) {
      seen.push_back({message, wParam});
      result = 0;
      return TRUE;
    }
    return FALSE;
  }
  HWND CreateHidden() {
    return Create(HWND_MESSAGE, platform::RECT{0, 0, 1, 1}, u"", WS_CHILD);
  }
  std::vector<std::pair<UINT, WPARAM>> seen;
};

// Pumps until WM_QUIT; returns the exit code.
int Pump() {
  platform::MSG msg;
  while (platform::GetMessage(&msg)) platform::DispatchMessage(&msg);
  return static_cast<int>(msg.wParam);
}

TEST(MessageLoop, PostedMessagesArriveInOrderBeforeQuit) {
  CRecorderWindow w;
  ASSERT_NE(w.CreateHidden(), nullptr);
  for (WPARAM i = 1; i <= 3; ++i) ASSERT_TRUE(w.PostMessage(WM_TEST, i));
  platform::PostQuitMessage(7);
  // A message posted after the quit flag was set still comes first: quit waits for an empty queue.
  ASSERT_TRUE(w.PostMessage(WM_TEST, 4));
  EXPECT_EQ(Pump(), 7);
  std::vector<std::pair<UINT, WPARAM>> expected{{WM_TEST, 1}, {WM_TEST, 2}, {WM_TEST, 3},
                                                {WM_TEST, 4}};
  EXPECT_EQ(w.seen, expected);
  w.DestroyWindow();
}

TEST(MessageLoop, PostFromAnotherThreadWakesTheSleepingLoop) {
  CRecorderWindow w;
  HWND hwnd = w.CreateHidden();
  ASSERT_NE(hwnd, nullptr);
  std::thread poster([hwnd] {
    std::this_thread::sleep_for(50ms);
    platform::PostMessage(hwnd, WM_TEST, 42, 0);
  });
  platform::MSG msg;
  ASSERT_TRUE(platform::GetMessage(&msg));
  EXPECT_EQ(msg.message, WM_TEST);
  EXPECT_EQ(msg.wParam, 42u);
  poster.join();
  w.DestroyWindow();
}

TEST(MessageLoop, LateTimerYieldsOneMessageNotABacklog) {
  CRecorderWindow w;
  ASSERT_NE(w.CreateHidden(), nullptr);
  w.SetTimer(5, 20);
  std::this_thread::sleep_for(120ms);  // six periods pass without the loop running
  platform::MSG msg;
  int timers = 0;
  while (platform::PeekMessage(&msg, platform::PM_REMOVE)) {
    if (msg.message == WM_TIMER && msg.wParam == 5) ++timers;
  }
  EXPECT_EQ(timers, 1);
  w.DestroyWindow();
}

TEST(MessageLoop, TimersStopWithKillTimerAndWithTheWindow) {
  CRecorderWindow w;
  HWND hwnd = w.CreateHidden();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_EQ(w.SetTimer(1, 10), 1u);
  ASSERT_EQ(w.SetTimer(2, 10), 2u);
  EXPECT_TRUE(w.KillTimer(1));
  EXPECT_FALSE(w.KillTimer(1));
  // Until timer 2 is due; timer 1, set first, would have been due by then.
  CEvent never(false, false);
  ASSERT_EQ(platform::MsgWaitForSingleObject(never, 5000), WAIT_OBJECT_0 + 1);
  platform::MSG msg;
  std::vector<WPARAM> ids;
  while (platform::PeekMessage(&msg, platform::PM_REMOVE)) ids.push_back(msg.wParam);
  EXPECT_EQ(ids, std::vector<WPARAM>{2});
  w.DestroyWindow();
  // Three periods in which a timer left behind by the window would end the wait.
  EXPECT_EQ(platform::MsgWaitForSingleObject(never, 30), WAIT_TIMEOUT);
  EXPECT_FALSE(platform::PeekMessage(&msg, platform::PM_REMOVE));
  EXPECT_FALSE(platform::PostMessage(hwnd, WM_TEST, 0, 0));
}

TEST(MessageLoop, MsgWaitTellsEventMessageAndTimeoutApart) {
  CEvent event(false, false);
  // Timeout: nothing happens.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::MsgWaitForSingleObject(event, 60), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);

  // Event set by another thread while the caller sleeps.
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    event.Set();
  });
  EXPECT_EQ(platform::MsgWaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  setter.join();
  // Auto-reset: the wait consumed it.
  EXPECT_EQ(platform::MsgWaitForSingleObject(event, 0), WAIT_TIMEOUT);

  // A message posted by another thread.
  CRecorderWindow w;
  HWND hwnd = w.CreateHidden();
  std::thread poster([hwnd] {
    std::this_thread::sleep_for(30ms);
    platform::PostMessage(hwnd, WM_TEST, 1, 0);
  });
  EXPECT_EQ(platform::MsgWaitForSingleObject(event, 5000), WAIT_OBJECT_0 + 1);
  poster.join();
  platform::MSG msg;
  EXPECT_TRUE(platform::PeekMessage(&msg, platform::PM_REMOVE));
  // A due timer counts as a message.
  w.SetTimer(9, 10);
  EXPECT_EQ(platform::MsgWaitForSingleObject(event, 5000), WAIT_OBJECT_0 + 1);
  w.DestroyWindow();
}

// A message that a peek has already seen still counts: the wait tells whether the queue holds
// one, not whether one arrived since the last look.
TEST(MessageLoop, MsgWaitCountsAMessageAlreadySeen) {
  CEvent event(false, false);
  CRecorderWindow w;
  ASSERT_NE(w.CreateHidden(), nullptr);
  ASSERT_TRUE(w.PostMessage(WM_TEST, 1));
  platform::MSG msg;
  ASSERT_TRUE(platform::PeekMessage(&msg, platform::PM_NOREMOVE));
  EXPECT_EQ(platform::MsgWaitForSingleObject(event, 5000), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(platform::PeekMessage(&msg, platform::PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TEST);
  w.DestroyWindow();
}

TEST(MessageLoop, ManualResetEventStaysSet) {
  CEvent event(true, false);
  event.Set();
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(platform::MsgWaitForSingleObject(event, 0), WAIT_OBJECT_0);
  event.Reset();
  EXPECT_EQ(event.Wait(10), WAIT_TIMEOUT);
}

// A loop's filters take no lock: the loop belongs to the thread that adds them, and running it
// on another thread is caught in debug builds (release builds run it).
TEST(MessageLoopDeathTest, RunningALoopOnAnotherThreadIsCaughtInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct CPassFilter : platform::CMessageFilter {
    BOOL PreTranslateMessage(platform::MSG*) override { return FALSE; }
  } filter;
  platform::CMessageLoop loop;
  loop.AddMessageFilter(&filter);
  EXPECT_DEBUG_DEATH(std::thread([&] {
                       platform::PostQuitMessage(0);
                       loop.Run();
                     }).join(),
                     "CalledOnValidThread");
}

}  // namespace
