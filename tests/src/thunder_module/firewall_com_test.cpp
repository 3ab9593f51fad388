// The firewall step through COM, as on Windows: the platform's firewall objects drive a COM-level
// double of "HNetCfg.FwMgr" and "HNetCfg.FwAuthorizedApplication" (Wine's own are stubs).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "firewall_com_double.h"
#include "platform/firewall.h"
#include "thunder_module/firewall_exception.h"

namespace {

using firewall_double::Entry;
using firewall_double::GetState;

// A path beyond ASCII and with spaces, as a client folder may have.
const std::u16string PROGRAM =
    u"C:\\Program Files\\Nuvo \u5BA2\u6237\u7AEF\\plugin\\xunlei\\download\\"
    u"MiniThunderPlatform.exe";

class FirewallComStep : public ::testing::Test {
 protected:
  void SetUp() override {
    GetState() = {};
    previous = platform::win32::SetComObjectFactory(&firewall_double::CreateObject);
  }
  void TearDown() override {
    platform::win32::SetComObjectFactory(previous);
    EXPECT_EQ(firewall_double::LiveObjects(), 0) << "a COM object was not released";
  }

  static void Seed(Entry entry) {
    entry.path = PROGRAM;
    GetState().entries[PROGRAM] = entry;
  }

  platform::win32::ComObjectFactory previous = nullptr;
};

TEST_F(FirewallComStep, AnEntryInOrderIsLeftUntouched) {
  Seed({u"old name", {}, 0, 2, -1});
  EXPECT_EQ(AddFirewallApplication(PROGRAM), 1);
  EXPECT_EQ(GetState().addCalls, 0);
  EXPECT_EQ(GetState().entries.at(PROGRAM).name, u"old name");
  EXPECT_EQ(GetState().progIdsAsked, std::vector<std::u16string>{u"HNetCfg.FwMgr"});
}

// The platform's objects read what the system's hold, texts beyond ASCII included.
TEST_F(FirewallComStep, TheEntryReadsBackThroughThePlatformObjects) {
  Seed({u"\u65E7\u540D\u79F0 old name", {}, 1, 0, 0});
  std::shared_ptr<platform::INetFwMgr> manager;
  ASSERT_EQ(platform::CreateFirewallManager(u"HNetCfg.FwMgr", manager), platform::S_OK);
  std::shared_ptr<platform::INetFwPolicy> policy;
  ASSERT_EQ(manager->get_LocalPolicy(policy), platform::S_OK);
  std::shared_ptr<platform::INetFwProfile> profile;
  ASSERT_EQ(policy->get_CurrentProfile(profile), platform::S_OK);
  std::shared_ptr<platform::INetFwAuthorizedApplications> applications;
  ASSERT_EQ(profile->get_AuthorizedApplications(applications), platform::S_OK);
  std::shared_ptr<platform::INetFwAuthorizedApplication> entry;
  ASSERT_EQ(applications->Item(PROGRAM, entry), platform::S_OK);
  std::u16string name;
  std::u16string path;
  platform::LONG scope = -1;
  platform::LONG ipVersion = -1;
  platform::VARIANT_BOOL enabled = platform::VARIANT_TRUE;
  EXPECT_EQ(entry->get_Name(name), platform::S_OK);
  EXPECT_EQ(entry->get_ProcessImageFileName(path), platform::S_OK);
  EXPECT_EQ(entry->get_Scope(scope), platform::S_OK);
  EXPECT_EQ(entry->get_IpVersion(ipVersion), platform::S_OK);
  EXPECT_EQ(entry->get_Enabled(enabled), platform::S_OK);
  EXPECT_EQ(name, u"\u65E7\u540D\u79F0 old name");
  EXPECT_EQ(path, PROGRAM);
  EXPECT_EQ(scope, platform::NET_FW_SCOPE_LOCAL_SUBNET);
  EXPECT_EQ(ipVersion, platform::NET_FW_IP_VERSION_V4);
  EXPECT_EQ(enabled, platform::VARIANT_FALSE);
  std::shared_ptr<platform::INetFwAuthorizedApplication> none;
  EXPECT_EQ(applications->Item(PROGRAM + u"x", none), platform::HRESULT_FILE_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
}

TEST_F(FirewallComStep, AnEntryOutOfOrderOrMissingGetsANewOneWithTheWantedValues) {
  struct Case {
    const char* what;
    bool seeded;
    Entry entry;
  };
  Entry unreadable{u"old name", {}, 0, 2, -1};
  unreadable.scopeUnreadable = true;
  const Case cases[] = {
      {"missing", false, {}},
      {"disabled", true, {u"old name", {}, 0, 2, 0}},
      {"local subnet", true, {u"old name", {}, 1, 2, -1}},
      {"IPv4 only", true, {u"old name", {}, 0, 0, -1}},
      {"IPv6 only", true, {u"old name", {}, 0, 1, -1}},
      {"scope unreadable", true, unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetState() = {};
    if (c.seeded) Seed(c.entry);
    EXPECT_EQ(AddFirewallApplication(PROGRAM), 1);
    EXPECT_EQ(GetState().addCalls, 1);
    ASSERT_EQ(GetState().entries.size(), 1u);
    const Entry& now = GetState().entries.at(PROGRAM);
    EXPECT_EQ(now.name, u"MiniThunderPlatform.exe");
    EXPECT_EQ(now.path, PROGRAM);
    EXPECT_EQ(now.scope, 0);
    EXPECT_EQ(now.ipVersion, 2);
    EXPECT_EQ(now.enabled, -1);
    const std::vector<std::string> order{"Name", "Scope", "IpVersion", "Enabled",
                                         "ProcessImageFileName"};
    EXPECT_EQ(GetState().puts, order);
    const std::vector<std::u16string> asked{u"HNetCfg.FwMgr", u"HNetCfg.FwAuthorizedApplication"};
    EXPECT_EQ(GetState().progIdsAsked, asked);
  }
}

TEST_F(FirewallComStep, WhatTheFirewallRefusesEndsTheStepWithNothingAdded) {
  struct Case {
    const char* what;
    void (*arrange)(firewall_double::State&);
    int addCalls;
  };
  const Case cases[] = {
      {"manager not registered", [](firewall_double::State& s) { s.managerNotRegistered = true; },
       0},
      {"service stopped", [](firewall_double::State& s) { s.serviceStopped = true; }, 0},
      {"addition refused",
       [](firewall_double::State& s) { s.addResult = static_cast<HRESULT>(0x80070005); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetState() = {};
    c.arrange(GetState());
    EXPECT_EQ(AddFirewallApplication(PROGRAM), 0);
    EXPECT_EQ(GetState().addCalls, c.addCalls);
    EXPECT_TRUE(GetState().entries.empty());
    EXPECT_EQ(firewall_double::LiveObjects(), 0);
  }
}

// The step initialises COM for itself and undoes just that: a thread without COM is left
// without, and one that had it (the worker's own start-up) keeps it.
TEST_F(FirewallComStep, TheThreadsComIsLeftAsTheStepFoundIt) {
  EXPECT_EQ(AddFirewallApplication(PROGRAM), 1);
  EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0) << "COM left initialised";
  EXPECT_EQ(AddFirewallApplication(PROGRAM), 1);
  EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 1) << "COM was uninitialised";
  ::CoUninitialize();
  ::CoUninitialize();
}

}  // namespace
