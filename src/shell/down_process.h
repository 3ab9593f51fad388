// The one process object: the application frame, the IPC handler and the single-instance
// guard, owning the hidden window and the task manager.
#pragma once

#include "download/down_task_manager.h"
#include "protocol/ipc_protocol.h"
#include "shell/application.h"
#include "shell/down_process_wnd.h"
#include "shell/single_instance.h"
#include "shell/worker_services.h"

class CDownProcess : public CApplication, public IIPCHandler, public CSingleInstance {
 public:
  CDownProcess(platform::HMODULE instance, const char16_t* commandLine, int);
  // The same process over other services (tests).
  CDownProcess(platform::HMODULE instance, const char16_t* commandLine, int,
               IDownloadServices& taskServices);
  ~CDownProcess() override;

  BOOL InitInstance() override;
  BOOL ExitInstance() override;
  BOOL CheckInstance() override;
  CIPCData OnIPCMessage(const CIPCData& message) override;
  void OnCommandLine(const std::u16string& commandLine, BOOL flag) override;

  CIPCData OnReceive(const CIPCData& message) override;

  CDownProcessWnd& GetWindow() { return window; }
  CDownTaskManager& GetTaskManager() { return *taskManager; }

 private:
  CDownProcessWnd window;
  CWorkerServices services;
  std::unique_ptr<CDownTaskManager> taskManager;
};

// The one process object, set at the end of its construction and cleared first in its
// destruction; read only on the main thread.
extern CDownProcess* g_pDownProcess;
