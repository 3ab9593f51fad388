#include "relay_service/relay_loader.h"

#include "platform/dynamic_library.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "paths/app_paths.h"

std::unique_ptr<RelayBinding> FindAndBindRelay(const std::u16string& nuvoFolder,
                                               HostModuleCheckProc hostCheck) {
  if (nuvoFolder.empty() || !platform::IsDirectory(nuvoFolder)) return nullptr;
  std::u16string candidate = platform::JoinPath(nuvoFolder, u"Relay.dll");
  if (!platform::PathFileExists(candidate)) {
    candidate = platform::JoinPath(candidate, platform::JoinComponents({u"..", u"..", u"Relay.dll"}));
  }
  if (hostCheck == nullptr || hostCheck(candidate.c_str()) == 0) return nullptr;
  std::string error;
  return RelayBinding::Bind(candidate, error);
}

RelayBinder DefaultRelayBinder() {
  return [] {
    auto hostCheck =
        reinterpret_cast<HostModuleCheckProc>(platform::GetExecutableExportByOrdinal(1));
    return FindAndBindRelay(FindVersionDirPath(u"Nuvo"), hostCheck);
  };
}
