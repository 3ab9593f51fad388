#include "thunder_module/module_fetch.h"

#include <chrono>
#include <optional>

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
  // A quit seen in the wait is kept for the main loop, which ends on it once start-up returns
  // to it; the wait goes on. The watchdog asks to quit every second while no client holds
  // endpoint 1, which is how the installer runs the worker, and that run still needs its
  // module. A client that went away ends the wait through the event instead (the process
  // window's watchdog).
  std::optional<int> quit;
  DWORD result = platform::MsgWaitForSingleObject(*fetch.event, limit);
  while (result == WAIT_OBJECT_0 + 1 && remaining() != 0) {
    platform::MSG message;
    while (platform::PeekMessage(&message, platform::PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        if (!quit) quit = static_cast<int>(message.wParam);
        continue;
      }
      platform::TranslateMessage(&message);
      platform::DispatchMessage(&message);
    }
    const DWORD left = remaining();
    if (left == 0) break;
    result = platform::MsgWaitForSingleObject(*fetch.event, left);
  }
  if (quit) platform::PostQuitMessage(*quit);
}
