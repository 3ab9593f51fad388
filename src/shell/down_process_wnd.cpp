#include "shell/down_process_wnd.h"

#include "ipc/ipc_channel.h"
#include "shell/single_instance.h"
#include "xlmodule/module_fetch.h"

std::u16string CDownProcessWnd::GetWndClassName() { return DOWN_PROCESS_WND_CLASS; }

BOOL CDownProcessWnd::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam,
                                           LRESULT& result, DWORD mapId) {
  if (mapId != 0) return FALSE;
  switch (message) {
    case WM_CREATE:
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
    if (!CIPCChannel::IsExist(CLIENT_ENDPOINT, nullptr)) platform::PostQuitMessage(0);
  } else if (id == TIMER_POLL_TASKS) {
    if (taskManager != nullptr) taskManager->PollTasks();
  }
}

void CDownProcessWnd::OnFetchModule() {
  ModuleFetch* fetch = taskManager != nullptr ? taskManager->GetModuleFetch() : nullptr;
  if (fetchAttempts < MAX_FETCH_ATTEMPTS) {
    if (fetch != nullptr) RequestModuleArchive(*fetch);
    ++fetchAttempts;
  } else if (fetch != nullptr && fetch->event) {
    fetch->event->Set();
  }
}
