// The firewall step against the per-user store of authorized applications.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/firewall.h"
#include "platform/ini_file.h"
#include "provision_test_support.h"
#include "paths/app_paths.h"
#include "thunder_module/firewall_exception.h"

namespace {

using namespace provision_test;

// Runs the firewall step against a store file in the test's private config folder and checks the
// outcome through the firewall interfaces, the file's raw bytes and its write time. A typical test
// seeds an entry with PutEntry, calls the step, then reads back through a newly opened store. The
// tests share the store path, so the fixture clears it around each one. The settings file that
// holds the flag is not cleared there; tests that depend on its earlier content prepare it
// themselves.
const PrivateFolders& folders = Folders();

// These paths are built from folders during static initialization, so they must stay below it in
// this file.
const fs::path STORE_FOLDER = folders.root / "config" / "NuvoFirewall";
const fs::path STORE = STORE_FOLDER / "authorized-applications";
constexpr char PROGRAM[] = "/opt/client/plugin/xunlei/download/MiniThunderPlatform.exe";

// Walks from manager to policy to current profile to the application list, and returns null if a
// step before the list fails. Each call builds a new manager, so callers need not hold on to one
// between writing and reading.
std::shared_ptr<platform::INetFwAuthorizedApplications> OpenStore() {
  std::shared_ptr<platform::INetFwMgr> manager;
  std::shared_ptr<platform::INetFwPolicy> policy;
  std::shared_ptr<platform::INetFwProfile> profile;
  std::shared_ptr<platform::INetFwAuthorizedApplications> applications;
  if (platform::CreateFirewallManager(u"HNetCfg.FwMgr", manager) != platform::S_OK) return nullptr;
  manager->get_LocalPolicy(policy);
  if (!policy || policy->get_CurrentProfile(profile) != platform::S_OK) return nullptr;
  profile->get_AuthorizedApplications(applications);
  return applications;
}

// The three settings that decide whether an existing entry is in order; the name is not among
// them.
struct EntryValues {
  platform::VARIANT_BOOL enabled;
  platform::LONG scope;
  platform::LONG ipVersion;
};

// Returns void because ASSERT_EQ needs that; a failed assertion leaves this helper but does not by
// itself end the calling test.
void PutEntry(const EntryValues& values) {
  std::shared_ptr<platform::INetFwAuthorizedApplication> entry;
  ASSERT_EQ(platform::CreateAuthorizedApplication(u"HNetCfg.FwAuthorizedApplication", entry),
            platform::S_OK);
  // Differs from the file name the step gives its own entries, so a later read of the name tells
  // whether the entry was kept or replaced.
  entry->put_Name(u"old name");
  entry->put_ProcessImageFileName(U16(PROGRAM));
  entry->put_Enabled(values.enabled);
  entry->put_Scope(values.scope);
  entry->put_IpVersion(values.ipVersion);
  ASSERT_EQ(OpenStore()->Add(entry), platform::S_OK);
}

// Uses EXPECT_EQ because it returns a value. Without an entry the values are all zero, and zero is
// VARIANT_FALSE, so a missing entry cannot pass for an enabled one.
EntryValues ReadEntry(std::u16string* name = nullptr) {
  std::shared_ptr<platform::INetFwAuthorizedApplication> entry;
  EXPECT_EQ(OpenStore()->Item(U16(PROGRAM), entry), platform::S_OK);
  EntryValues values{};
  if (!entry) return values;
  entry->get_Enabled(values.enabled);
  entry->get_Scope(values.scope);
  entry->get_IpVersion(values.ipVersion);
  if (name != nullptr) entry->get_Name(*name);
  return values;
}

class FirewallStep : public ::testing::Test {
 protected:
  // remove_all also deletes a plain file at this path, which the stopped-service test puts there.
  void SetUp() override { fs::remove_all(STORE_FOLDER); }
  void TearDown() override { fs::remove_all(STORE_FOLDER); }
};

TEST_F(FirewallStep, AnEntryInOrderIsLeftUntouched) {
  PutEntry({platform::VARIANT_TRUE, platform::NET_FW_SCOPE_ALL, platform::NET_FW_IP_VERSION_ANY});
  const std::string before = ReadAll(STORE);
  // Equal bytes alone would not reveal a store rewritten with the same content; the write time is
  // compared for that.
  const auto modified = fs::last_write_time(STORE);
  EXPECT_EQ(AddFirewallApplication(U16(PROGRAM)), 1);
  EXPECT_EQ(ReadAll(STORE), before);
  EXPECT_EQ(fs::last_write_time(STORE), modified);
  std::u16string name;
  ReadEntry(&name);
  EXPECT_EQ(name, u"old name");
}

TEST_F(FirewallStep, AnEntryOutOfOrderGetsANewOneForTheSamePath) {
  // Each row departs from the accepted values in exactly one field, so every check in the step has
  // to trigger on its own.
  const EntryValues cases[] = {
      {platform::VARIANT_FALSE, platform::NET_FW_SCOPE_ALL, platform::NET_FW_IP_VERSION_ANY},
      {platform::VARIANT_TRUE, platform::NET_FW_SCOPE_LOCAL_SUBNET, platform::NET_FW_IP_VERSION_ANY},
      {platform::VARIANT_TRUE, platform::NET_FW_SCOPE_ALL, platform::NET_FW_IP_VERSION_V4},
      {platform::VARIANT_TRUE, platform::NET_FW_SCOPE_ALL, platform::NET_FW_IP_VERSION_V6},
  };
  for (const EntryValues& c : cases) {
    SCOPED_TRACE(std::to_string(c.enabled) + "/" + std::to_string(c.scope) + "/" +
                 std::to_string(c.ipVersion));
    fs::remove_all(STORE_FOLDER);
    PutEntry(c);
    EXPECT_EQ(AddFirewallApplication(U16(PROGRAM)), 1);
    std::u16string name;
    const EntryValues now = ReadEntry(&name);
    EXPECT_EQ(now.enabled, platform::VARIANT_TRUE);
    EXPECT_EQ(now.scope, platform::NET_FW_SCOPE_ALL);
    EXPECT_EQ(now.ipVersion, platform::NET_FW_IP_VERSION_ANY);
    // The new entry is named after the last component of the program path.
    EXPECT_EQ(name, u"MiniThunderPlatform.exe");
    platform::LONG count = 0;
    OpenStore()->get_Count(count);
    // One entry means the new one took the place of the old one for that path and was not added
    // beside it.
    EXPECT_EQ(count, 1);
  }
}

TEST_F(FirewallStep, TheAddFirewallActionTwiceAddsTheEntryOnce) {
  AddThunderFirewallException();
  const std::string first = ReadAll(STORE);
  AddThunderFirewallException();
  // The second run finds the entry of the first in order, so the store's bytes must not change.
  EXPECT_EQ(ReadAll(STORE), first);
  platform::LONG count = 0;
  OpenStore()->get_Count(count);
  EXPECT_EQ(count, 1);
  std::shared_ptr<platform::INetFwAuthorizedApplication> entry;
  EXPECT_EQ(OpenStore()->Item(GetThunderPlatformPath(), entry), platform::S_OK);
  EXPECT_EQ(platform::GetPrivateProfileString(u"setting", u"xlfirewall", u"", GetSettingsIniPath()),
            u"1");
}

TEST_F(FirewallStep, AStoppedServiceAddsNothingAndTheFlagIsStillWritten) {
  // A plain file in place of the folder means the store file below it can be neither opened nor
  // created, which stands in for a stopped service.
  WriteAll(STORE_FOLDER, "a file where the store's folder should be");
  const fs::path settings = folders.root / "config" / "NuvoGame5" / "data" / "NuvoGame.ini";
  // Removed first, so that the flag read at the end can only come from this run and not from an
  // earlier test.
  fs::remove(settings);
  EXPECT_EQ(AddFirewallApplication(U16(PROGRAM)), 0);
  AddThunderFirewallException();
  EXPECT_EQ(ReadAll(STORE_FOLDER), "a file where the store's folder should be");
  EXPECT_EQ(platform::GetPrivateProfileString(u"setting", u"xlfirewall", u"", U16(settings)), u"1");
}

// The step runs on every start: a settings file that already holds the flag keeps its bytes and
// its time (it is not replaced and synced again), and any other value is still set.
TEST_F(FirewallStep, TheFlagIsWrittenOnlyWhenTheFileDoesNotAlreadySayIt) {
  const fs::path settings = folders.root / "config" / "NuvoGame5" / "data" / "NuvoGame.ini";
  // A day back, so that a rewrite during the test gives a clearly different time whatever the file
  // system's time resolution.
  const fs::file_time_type longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
  struct Case {
    const char* before;
    bool rewritten;
  };
  // The rows cover a flag already set, a flag with another value and a missing section; the
  // unrelated key must survive in each.
  const Case cases[] = {
      {"[other]\nkey=value\n[setting]\nxlfirewall=1\n", false},
      {"[setting]\nxlfirewall=0\n[other]\nkey=value\n", true},
      {"[other]\nkey=value\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    WriteAll(settings, c.before);
    // Must follow WriteAll, which would otherwise set the time to now and make every row look
    // rewritten.
    fs::last_write_time(settings, longAgo);
    AddThunderFirewallException();
    EXPECT_EQ(fs::last_write_time(settings) != longAgo, c.rewritten);
    if (!c.rewritten) {
      EXPECT_EQ(ReadAll(settings), c.before);
    }
    EXPECT_EQ(platform::GetPrivateProfileString(u"setting", u"xlfirewall", u"", U16(settings)), u"1");
    EXPECT_EQ(platform::GetPrivateProfileString(u"other", u"key", u"", U16(settings)), u"value");
  }
}

TEST_F(FirewallStep, LinesTheStoreCannotReadAreKept) {
  fs::create_directories(STORE_FOLDER);
  // Entries are single lines of tab-separated path, name, enabled, scope and IP version: -1 is
  // VARIANT_TRUE, 0 is all scopes and 2 is any version. The first line has no tabs and so is no
  // entry, yet it must survive the rewrite, as must the other program's entry.
  WriteAll(STORE, "someone else's line\n/other/app\tOther\t-1\t0\t2\n");
  EXPECT_EQ(AddFirewallApplication(U16(PROGRAM)), 1);
  const std::string after = ReadAll(STORE);
  EXPECT_NE(after.find("someone else's line\n"), std::string::npos);
  EXPECT_NE(after.find("/other/app\tOther\t-1\t0\t2\n"), std::string::npos);
  EXPECT_NE(after.find(std::string(PROGRAM) + "\tMiniThunderPlatform.exe\t-1\t0\t2\n"),
            std::string::npos);
  // A path the store cannot hold is refused, and the store is unchanged.
  EXPECT_EQ(AddFirewallApplication(u"/bad\npath"), 0);
  // A newline inside a path would split its entry into two lines, so the refusal has to come
  // before anything is written.
  EXPECT_EQ(ReadAll(STORE), after);
}

}  // namespace
