// The module fetch waits by pumping the main thread's messages. A quit that arrives meanwhile
// (the watchdog asks every second while no client holds endpoint 1, which is how the installer
// runs the worker) must neither be lost nor cut the fetch short: the wait runs on to the
// fetch's end and leaves the quit for the main loop. A client that went away ends the wait
// through the fetch's event (tests/download's process tests).
#include <gtest/gtest.h>

#include "platform/message_loop.h"
#include "platform/window_impl.h"
#include "thunder_module/module_fetch.h"

namespace {

constexpr UINT FETCH_MESSAGE = WM_USER + 0x1002;
constexpr UINT_PTR WATCHDOG = 100;
constexpr UINT_PTR COMPLETION = 7;

// Stands in for the process window: the fetch step starts a fast watchdog whose tick asks the
// thread to quit, as the real one does while endpoint 1 is missing, and a completion that comes
// after that tick and ends the fetch, as a slow content server's answer would.
class CWatchdogWindow : public platform::CWindowImpl<CWatchdogWindow> {
 public:
  static std::u16string GetWndClassName() { return u"NuvoFetchWaitTestWnd"; }
  BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result,
                            DWORD) override {
    if (message == FETCH_MESSAGE) {
      ++fetchSteps;
      if (quitOnTick) SetTimer(WATCHDOG, 10);
      SetTimer(COMPLETION, 200);
    } else if (message == WM_TIMER && wParam == WATCHDOG) {
      ++ticks;
      KillTimer(WATCHDOG);
      platform::PostQuitMessage(3);
    } else if (message == WM_TIMER && wParam == COMPLETION) {
      KillTimer(COMPLETION);
      completed = true;
      fetch->event->Set();
    } else {
      return FALSE;
    }
    result = 0;
    return TRUE;
  }
  ModuleFetch* fetch = nullptr;
  bool quitOnTick = false;
  bool completed = false;
  int fetchSteps = 0;
  int ticks = 0;
};

struct QuitCase {
  const char* name;
  bool quitBeforeTheWait;  // else the watchdog's tick inside the wait posts it
};

class FetchWait : public ::testing::TestWithParam<QuitCase> {
 protected:
  void SetUp() override {
    window.Create(HWND_MESSAGE, platform::RECT{0, 0, 1, 1}, u"", 0, 0);
    ASSERT_TRUE(window.IsWindow());
    // Far beyond the completion, so that only the completion can end the wait.
    SetModuleFetchTimeLimit(20000);
  }
  void TearDown() override {
    SetModuleFetchTimeLimit(MODULE_FETCH_TIME_LIMIT_MS);
    window.DestroyWindow();
    platform::MSG drain;
    while (platform::PeekMessage(&drain, platform::PM_REMOVE)) {
    }
  }
  CWatchdogWindow window;
};

TEST_P(FetchWait, AQuitWaitsForTheFetchToEndAndThenReachesTheMainLoop) {
  window.quitOnTick = !GetParam().quitBeforeTheWait;
  if (GetParam().quitBeforeTheWait) platform::PostQuitMessage(3);
  ModuleFetch fetch;
  fetch.window = window.hwnd;
  fetch.message = FETCH_MESSAGE;
  window.fetch = &fetch;
  RunModuleFetch(fetch);
  EXPECT_TRUE(window.completed) << "the quit cut the fetch short";
  EXPECT_EQ(window.fetchSteps, 1);
  if (!GetParam().quitBeforeTheWait) {
    EXPECT_EQ(window.ticks, 1) << "the watchdog did not run during the wait";
  }
  platform::MSG message{};
  ASSERT_TRUE(platform::PeekMessage(&message, platform::PM_REMOVE))
      << "the quit was swallowed by the wait";
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
}

INSTANTIATE_TEST_SUITE_P(Quits, FetchWait,
                         ::testing::Values(QuitCase{"queued_before_the_wait", true},
                                           QuitCase{"posted_by_the_watchdog_inside_it", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
