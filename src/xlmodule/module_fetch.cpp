#include "xlmodule/module_fetch.h"

#include <chrono>

#include "platform/message_loop.h"

namespace {

DWORD timeLimitMs = MODULE_FETCH_TIME_LIMIT_MS;

}  // namespace

void SetModuleFetchTimeLimit(DWORD milliseconds) { timeLimitMs = milliseconds; }
DWORD GetModuleFetchTimeLimit() { return timeLimitMs; }

void RunModuleFetch(ModuleFetch& fetch) {
  platform::PostMessage(fetch.window, fetch.message, 0, 0);
  fetch.event = std::make_shared<platform::CEvent>(false, false);

  using Clock = std::chrono::steady_clock;
  const DWORD limit = timeLimitMs;
  const Clock::time_point start = Clock::now();
  // Each wait gets only the time that is left, so that messages arriving late in the run
  // cannot stretch it past its bound.
  auto remaining = [&]() -> DWORD {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= limit ? 0 : static_cast<DWORD>(limit - spent);
  };
  DWORD result = platform::MsgWaitForSingleObject(*fetch.event, limit);
  while (result != WAIT_OBJECT_0) {
    if (result != WAIT_OBJECT_0 + 1 || remaining() == 0) return;
    MSG message;
    while (platform::PeekMessage(&message, platform::PM_REMOVE)) {
      // The worker is asked to end (its client is gone): the wait ends here, and the quit is
      // put back so that the main loop ends too once start-up returns to it.
      if (message.message == WM_QUIT) {
        platform::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      platform::TranslateMessage(&message);
      platform::DispatchMessage(&message);
    }
    const DWORD left = remaining();
    if (left == 0) return;
    result = platform::MsgWaitForSingleObject(*fetch.event, left);
  }
}
