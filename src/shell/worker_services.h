// The task manager's view of the worker: the real module check, engines, provisioning,
// firewall step, report channel and process window.
#pragma once

#include "download/download_services.h"
#include "ipc/ipc_channel.h"
#include "shell/down_process_wnd.h"
#include "shell/fail_reason_recipient.h"

class CWorkerServices final : public IDownloadServices {
 public:
  CWorkerServices(CIPCChannel& channel, CDownProcessWnd& window)
      : channel(channel), window(window) {}

  bool CheckThunderModule() override;
  EnginePtr CreateEngine(EngineKind kind) override;
  void RunModuleFetch(ModuleFetch& fetch) override;
  void AddThunderFirewallException() override;
  void PostTaskReport(const DownTaskStatus& status) override;
  // Sent only to a client that asked for reasons and still holds endpoint 1.
  void PostTaskFailReason(const std::u16string& taskId, const std::u16string& reason) override;
  void WantFailReasons(std::uint32_t clientProcess) { reasonRecipient.Want(clientProcess); }
  HWND ProcessWindow() override { return window.hwnd; }
  void SetWindowTimer(UINT_PTR id, UINT periodMs) override { window.SetTimer(id, periodMs); }
  void KillWindowTimer(UINT_PTR id) override { window.KillTimer(id); }

 private:
  CIPCChannel& channel;
  CDownProcessWnd& window;
  CFailReasonRecipient reasonRecipient;
};
