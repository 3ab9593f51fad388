// The module fetch waits by pumping the main thread's messages. The worker must still end when
// its client goes away during that wait: the watchdog's timer keeps running in it, and its quit
// ends the wait and reaches the main loop.
#include <gtest/gtest.h>

#include "platform/message_loop.h"
#include "platform/window_impl.h"
#include "xlmodule/module_fetch.h"

namespace {

constexpr UINT FETCH_MESSAGE = WM_USER + 0x1002;
constexpr UINT_PTR WATCHDOG = 100;

// Stands in for the process window: the fetch step starts a fast watchdog whose first tick asks
// the thread to quit, as the real one does once the client's endpoint is gone.
class CWatchdogWindow : public platform::CWindowImpl<CWatchdogWindow> {
 public:
  static std::u16string GetWndClassName() { return u"NuvoFetchWaitTestWnd"; }
  BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result,
                            DWORD) override {
    if (message == FETCH_MESSAGE) {
      ++fetchSteps;
      if (quitOnTick) SetTimer(WATCHDOG, 10);
    } else if (message == WM_TIMER && wParam == WATCHDOG) {
      ++ticks;
      KillTimer(WATCHDOG);
      platform::PostQuitMessage(3);
    } else {
      return FALSE;
    }
    result = 0;
    return TRUE;
  }
  bool quitOnTick = false;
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
    // Long enough that a wait which ignores the quit is plain; the test never relies on it.
    SetModuleFetchTimeLimit(5000);
  }
  void TearDown() override {
    SetModuleFetchTimeLimit(MODULE_FETCH_TIME_LIMIT_MS);
    window.DestroyWindow();
    MSG drain;
    while (platform::PeekMessage(&drain, platform::PM_REMOVE)) {
    }
  }
  CWatchdogWindow window;
};

TEST_P(FetchWait, AQuitEndsTheWaitAndStaysForTheMainLoop) {
  window.quitOnTick = !GetParam().quitBeforeTheWait;
  if (GetParam().quitBeforeTheWait) platform::PostQuitMessage(3);
  ModuleFetch fetch;
  fetch.window = window.hwnd;
  fetch.message = FETCH_MESSAGE;
  RunModuleFetch(fetch);
  if (!GetParam().quitBeforeTheWait) {
    EXPECT_EQ(window.fetchSteps, 1);
    EXPECT_EQ(window.ticks, 1) << "the watchdog did not run during the wait";
  }
  MSG message{};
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
