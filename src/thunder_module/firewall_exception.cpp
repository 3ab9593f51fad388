#include "thunder_module/firewall_exception.h"

#include <memory>

#include "paths/app_paths.h"
#include "paths/thunder_module_folder.h"
#include "platform/com.h"
#include "platform/firewall.h"
#include "platform/ini_file.h"
#include "platform/path.h"

namespace {

constexpr char16_t FW_MGR_PROGID[] = u"HNetCfg.FwMgr";
constexpr char16_t FW_APPLICATION_PROGID[] = u"HNetCfg.FwAuthorizedApplication";

// A value that cannot be read counts as different.
bool IsInOrder(const platform::INetFwAuthorizedApplication& application) {
  platform::VARIANT_BOOL enabled = platform::VARIANT_FALSE;
  platform::LONG scope = -1;
  platform::LONG ipVersion = -1;
  return application.get_Enabled(enabled) == platform::S_OK &&
         application.get_Scope(scope) == platform::S_OK &&
         application.get_IpVersion(ipVersion) == platform::S_OK &&
         enabled == platform::VARIANT_TRUE && scope == platform::NET_FW_SCOPE_ALL &&
         ipVersion == platform::NET_FW_IP_VERSION_ANY;
}

bool AddWantedEntry(platform::INetFwAuthorizedApplications& applications,
                    const std::u16string& path) {
  std::shared_ptr<platform::INetFwAuthorizedApplication> entry;
  if (platform::CreateAuthorizedApplication(FW_APPLICATION_PROGID, entry) != platform::S_OK ||
      !entry) {
    return false;
  }
  entry->put_Name(THUNDER_PLATFORM_PROGRAM);
  entry->put_Scope(platform::NET_FW_SCOPE_ALL);
  entry->put_IpVersion(platform::NET_FW_IP_VERSION_ANY);
  entry->put_Enabled(platform::VARIANT_TRUE);
  entry->put_ProcessImageFileName(path);
  return applications.Add(entry) == platform::S_OK;
}

std::int32_t UpdateFirewall(const std::u16string& path) {
  std::shared_ptr<platform::INetFwMgr> manager;
  if (platform::CreateFirewallManager(FW_MGR_PROGID, manager) != platform::S_OK || !manager) {
    return 0;
  }
  std::shared_ptr<platform::INetFwPolicy> policy;
  manager->get_LocalPolicy(policy);
  if (!policy) return 0;
  std::shared_ptr<platform::INetFwProfile> profile;
  policy->get_CurrentProfile(profile);
  if (!profile) return 0;
  std::shared_ptr<platform::INetFwAuthorizedApplications> applications;
  profile->get_AuthorizedApplications(applications);
  if (!applications) return 0;
  std::shared_ptr<platform::INetFwAuthorizedApplication> existing;
  if (applications->Item(path, existing) == platform::S_OK && existing && IsInOrder(*existing)) {
    return 1;
  }
  return AddWantedEntry(*applications, path) ? 1 : 0;
}

}  // namespace

std::u16string GetThunderPlatformPath() {
  return platform::JoinPath(ThunderModuleFolder(),
                            platform::JoinComponents({u"download", THUNDER_PLATFORM_PROGRAM}));
}

std::int32_t AddFirewallApplication(const std::u16string& path) {
  const bool comReady = platform::CoInitialize() >= 0;
  const std::int32_t result = UpdateFirewall(path);
  if (comReady) platform::CoUninitialize();
  return result;
}

void AddThunderFirewallException() {
  AddFirewallApplication(GetThunderPlatformPath());
  // Every start takes this step: a flag already set is read, not written again, so a start
  // neither replaces the settings file nor waits for it to reach the disk.
  const std::u16string settings = GetSettingsIniPath();
  if (platform::GetPrivateProfileString(FIREWALL_SETTING_SECTION, FIREWALL_SETTING_KEY, u"",
                                        settings) == FIREWALL_SETTING_VALUE) {
    return;
  }
  platform::WritePrivateProfileString(FIREWALL_SETTING_SECTION, FIREWALL_SETTING_KEY,
                                      FIREWALL_SETTING_VALUE, settings);
}
