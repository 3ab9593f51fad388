// Registers the Thunder companion process with the firewall and records that it was done.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char16_t THUNDER_PLATFORM_PROGRAM[] = u"MiniThunderPlatform.exe";
inline constexpr char16_t FIREWALL_SETTING_SECTION[] = u"setting";
inline constexpr char16_t FIREWALL_SETTING_KEY[] = u"xlfirewall";
inline constexpr char16_t FIREWALL_SETTING_VALUE[] = u"1";

// The firewall step for the companion, then "xlfirewall" = 1 in the settings file whatever the
// step achieved (a file that already says so is left alone).
void AddThunderFirewallException();

// Makes sure the firewall lists path as an authorized application, enabled for all addresses
// and any IP version: an entry in that state is left alone, any other gets a new entry. 1 when
// the entry was found in order or added, 0 otherwise.
std::int32_t AddFirewallApplication(const std::u16string& path);

// The companion's path beside the client.
std::u16string GetThunderPlatformPath();
