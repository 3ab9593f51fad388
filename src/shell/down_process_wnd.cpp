#include "shell/down_process_wnd.h"

#include "ipc/ipc_channel.h"
#include "shell/single_instance.h"
#include "thunder_module/module_fetch.h"

std::u16string CDownProcessWnd::GetWndClassName() { return DOWN_PROCESS_WND_CLASS; }

BOOL CDownProcessWnd::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam,
                                           LRESULT& result, DWORD mapId) {
  if (mapId != 0) return FALSE;
  switch (message) {
    case WM_CREATE:
      // The client starts the worker once it holds endpoint 1: it counts as there from the
      // start, even if it dies before the watchdog's first tick.
      clientSeen = CIPCChannel::IsExist(ENDPOINT_CLIENT, nullptr);
      SetTimer(TIMER_CHECK_HOST, TIMER_PERIOD_MS);
      break;
    case WM_DESTROY:
      break;
    case WM_TIMER:
      OnTimer(wParam);
      break;
    case WM_FETCH_XLMODULE:
      OnFetchModule();
      break;
    case WM_DOWNTASK_ENDED:
      if (taskManager != nullptr) {
        taskManager->PollEndedTask(static_cast<EngineKind>(wParam),
                                   static_cast<EngineTaskHandle>(lParam));
      }
      break;
    default:
      return FALSE;
  }
  result = 0;
  return TRUE;
}

void CDownProcessWnd::OnTimer(UINT_PTR id) {
  if (id == TIMER_CHECK_HOST) {
    OnCheckClient();
  } else if (id == TIMER_POLL_TASKS) {
    if (taskManager != nullptr) taskManager->PollTasks();
  }
}

void CDownProcessWnd::OnCheckClient() {
  if (CIPCChannel::IsExist(ENDPOINT_CLIENT, nullptr)) {
    clientSeen = true;
    return;
  }
  if (clientSeen && !clientLeft) {
    clientLeft = true;
    EndModuleFetch();
  }
  platform::PostQuitMessage(0);
}

void CDownProcessWnd::OnFetchModule() {
  if (clientLeft) {
    // Nobody is left to download for: the fetch (of addfw's second start-up, say) gives up.
    EndModuleFetch();
    return;
  }
  if (fetchAttempts < MAX_FETCH_ATTEMPTS) {
    ModuleFetch* fetch = taskManager != nullptr ? taskManager->GetModuleFetch() : nullptr;
    if (fetch != nullptr) RequestModuleArchive(*fetch);
    ++fetchAttempts;
  } else {
    EndModuleFetch();
  }
}

void CDownProcessWnd::EndModuleFetch() {
  ModuleFetch* fetch = taskManager != nullptr ? taskManager->GetModuleFetch() : nullptr;
  if (fetch != nullptr && fetch->event) fetch->event->Set();
}
