// The worker's hidden message-only window: the watchdog that ends the worker when the client's
// endpoint is gone, the one-second task poll, and the steps of the Thunder module fetch.
//
// The watchdog asks the thread to quit whenever endpoint 1 is missing; the module fetch's wait
// keeps such a quit for the main loop and waits on. Only a client that was there and went away
// also ends the fetch: the watchdog then signals the fetch's event, and every later fetch step
// gives up at once. So the installer, which runs "-action:addfw" with no client at all, still
// gets the module and the firewall step, and a worker whose client dies mid-fetch ends within
// about a second.
#pragma once

#include <cstdint>
#include <string>

#include "download/down_task_manager.h"
#include "platform/window_impl.h"
#include "protocol/ipc_protocol.h"

constexpr UINT_PTR TIMER_CHECK_HOST = 100;
constexpr UINT TIMER_PERIOD_MS = 1000;
constexpr std::int32_t MAX_FETCH_ATTEMPTS = 3;

class CDownProcessWnd : public platform::CWindowImpl<CDownProcessWnd> {
 public:
  static std::u16string GetWndClassName();

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            LRESULT& result, DWORD mapId) override;

  std::int32_t GetFetchAttempts() const { return fetchAttempts; }
  // Whether a client held endpoint 1 once and no longer does.
  bool ClientLeft() const { return clientLeft; }
  // The task manager that the poll and the fetch steps drive; none while there is no process.
  void SetTaskManager(CDownTaskManager* manager) { taskManager = manager; }

 private:
  void OnTimer(UINT_PTR id);
  void OnCheckClient();
  void OnFetchModule();
  void EndModuleFetch();

  std::int32_t fetchAttempts = 0;
  bool clientSeen = false;
  bool clientLeft = false;
  CDownTaskManager* taskManager = nullptr;
};
