#include "shell/worker_services.h"

#include "download/task_report.h"
#include "engines/thunder/xunlei_engine.h"
#include "engines/relay/relay_engine.h"
#include "paths/app_paths.h"
#include "platform/message_loop.h"
#include "thunder_module/firewall_exception.h"
#include "thunder_module/module_fetch.h"
#include "thunder_module/thunder_module_check.h"

// The start's check reads the whole folder (nothing is kept yet); the one before the first
// engine reuses it while its verified copy of the SDK is kept, which is what the engine loads.
bool CWorkerServices::CheckThunderModule() {
  return ::CheckThunderModuleForEngine(FindVersionDirPath(u""));
}

namespace {
// An engine's word that a task has ended, carried to the window's thread, where the task
// manager lives. A window that is gone by then takes no message.
TaskEndNotice EndNoticeFor(HWND window, EngineKind kind) {
  return [window, kind](EngineTaskHandle handle) {
    platform::PostMessage(window, WM_DOWNTASK_ENDED, static_cast<WPARAM>(kind),
                          static_cast<LPARAM>(handle));
  };
}
}  // namespace

EnginePtr CWorkerServices::CreateEngine(EngineKind kind) {
  switch (kind) {
    case ENGINE_THUNDER:
      return MakeEngine(std::make_unique<CXunleiEngine>(EndNoticeFor(window.hwnd, kind)));
    case ENGINE_P2P:
      return MakeEngine(
          std::make_unique<CRelayEngine>(DefaultRelayBinder(), EndNoticeFor(window.hwnd, kind)));
    default: return NoEngine();
  }
}

void CWorkerServices::RunModuleFetch(ModuleFetch& fetch) { ::RunModuleFetch(fetch); }

void CWorkerServices::AddThunderFirewallException() { ::AddThunderFirewallException(); }

void CWorkerServices::PostTaskReport(const DownTaskStatus& status) {
  ::PostTaskReport(channel, status);
}

void CWorkerServices::PostTaskFailReason(const std::u16string& taskId,
                                         const std::u16string& reason) {
  if (reasonRecipient.IsWanted()) ::PostTaskFailReason(channel, taskId, reason);
}
