#include "shell/worker_services.h"

#include "download/task_report.h"
#include "shell/app_paths.h"
#include "xlmodule/firewall_exception.h"
#include "xlmodule/module_fetch.h"
#include "xlmodule/thunder_module_check.h"

bool CWorkerServices::CheckThunderModule() {
  return ::CheckThunderModule(FindVersionDirPath(u""));
}

EnginePtr CWorkerServices::CreateEngine(EngineKind) { return NoEngine(); }

void CWorkerServices::RunModuleFetch(ModuleFetch& fetch) { ::RunModuleFetch(fetch); }

void CWorkerServices::AddThunderFirewallException() { ::AddThunderFirewallException(); }

void CWorkerServices::PostTaskReport(const DownTaskStatus& status) {
  ::PostTaskReport(channel, status);
}
