// The install thread: unpacks and installs finished downloads, one at a time.
#include "platform/com.h"
#include "relay_service/relay_install.h"
#include "relay_service/relay_service.h"

void CRelaySvrNormal::InstallThreadProc() {
  platform::CoInitialize();
  while (stopEvent->Wait(cycleMs) != WAIT_OBJECT_0) {
    RelayCommand command{};
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(installQueueLock);
      if (!installQueue.empty()) {
        command = installQueue.front();
        installQueue.pop_front();
        have = true;
      }
    }
    if (have && command.code == CmdInstall) DoInstall(command.id);
  }
  platform::CoUninitialize();
}

void CRelaySvrNormal::DoInstall(std::uint32_t id) {
  CRelayItemNormal* item = nullptr;
  if (!FindItem(id, &item)) return;
  const bool installed =
      UnpackAndInstall(*item, [this, item](std::int32_t code) { Notify(*item, code); });
  item->state = installed ? RIS_INSTALLED : RIS_INSTALL_FAILED;
  Notify(*item, installed ? RELAY_NOTIFY_INSTALLED : RELAY_NOTIFY_INSTALL_FAILED);
}
