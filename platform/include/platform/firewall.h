// The firewall's list of authorized applications, in the shape of the Windows Firewall objects
// "HNetCfg.FwMgr" (manager → local policy → current profile → authorized applications) and
// "HNetCfg.FwAuthorizedApplication" (one entry). On POSIX the list is a per-user store,
// "<config folder>/NuvoFirewall/authorized-applications" (one entry a line, fields separated by
// tabs); a store that cannot be opened plays a stopped firewall service: the manager is created,
// but the current profile cannot be had. Results are HRESULT-like: S_OK or a negative code.
// The objects are plain shared objects; the manager's thread only (the worker's main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

#ifdef _WIN32
using HRESULT = long;  // the SDK's HRESULT and LONG, spelt out (platform/types.h)
using VARIANT_BOOL = std::int16_t;
using LONG = long;
#else
using HRESULT = std::int32_t;
using VARIANT_BOOL = std::int16_t;
using LONG = std::int32_t;
#endif

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no entry for that program.
constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002);
// The firewall service is not running (RPC endpoint not registered).
constexpr HRESULT HRESULT_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x800706D9);

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr LONG NET_FW_SCOPE_ALL = 0;
constexpr LONG NET_FW_SCOPE_LOCAL_SUBNET = 1;
constexpr LONG NET_FW_SCOPE_CUSTOM = 2;
constexpr LONG NET_FW_IP_VERSION_V4 = 0;
constexpr LONG NET_FW_IP_VERSION_V6 = 1;
constexpr LONG NET_FW_IP_VERSION_ANY = 2;

class NUVO_PLATFORM_API INetFwAuthorizedApplication {
 public:
  virtual ~INetFwAuthorizedApplication() = default;
  virtual HRESULT get_Name(std::u16string& name) const = 0;
  virtual HRESULT put_Name(const std::u16string& name) = 0;
  virtual HRESULT get_ProcessImageFileName(std::u16string& path) const = 0;
  virtual HRESULT put_ProcessImageFileName(const std::u16string& path) = 0;
  virtual HRESULT get_Scope(LONG& scope) const = 0;
  virtual HRESULT put_Scope(LONG scope) = 0;
  virtual HRESULT get_IpVersion(LONG& version) const = 0;
  virtual HRESULT put_IpVersion(LONG version) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL& enabled) const = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;
};

class NUVO_PLATFORM_API INetFwAuthorizedApplications {
 public:
  virtual ~INetFwAuthorizedApplications() = default;
  // The entry for a program path (paths compare exactly); HRESULT_FILE_NOT_FOUND when none.
  virtual HRESULT Item(const std::u16string& path,
                       std::shared_ptr<INetFwAuthorizedApplication>& application) = 0;
  // Adds the entry, replacing one for the same path; the store is written before this returns.
  // E_INVALIDARG for an entry without path or with a field the store cannot hold.
  virtual HRESULT Add(const std::shared_ptr<INetFwAuthorizedApplication>& application) = 0;
  virtual HRESULT get_Count(LONG& count) = 0;
};

class NUVO_PLATFORM_API INetFwProfile {
 public:
  virtual ~INetFwProfile() = default;
  virtual HRESULT get_AuthorizedApplications(
      std::shared_ptr<INetFwAuthorizedApplications>& applications) = 0;
};

class NUVO_PLATFORM_API INetFwPolicy {
 public:
  virtual ~INetFwPolicy() = default;
  // HRESULT_SERVICE_NOT_RUNNING when the store cannot be opened.
  virtual HRESULT get_CurrentProfile(std::shared_ptr<INetFwProfile>& profile) = 0;
};

class NUVO_PLATFORM_API INetFwMgr {
 public:
  virtual ~INetFwMgr() = default;
  virtual HRESULT get_LocalPolicy(std::shared_ptr<INetFwPolicy>& policy) = 0;
};

// Objects by programmatic identifier: "HNetCfg.FwMgr" and "HNetCfg.FwAuthorizedApplication";
// REGDB_E_CLASSNOTREG for any other.
NUVO_PLATFORM_API
HRESULT CreateFirewallManager(const std::u16string& progId, std::shared_ptr<INetFwMgr>& manager);
NUVO_PLATFORM_API HRESULT CreateAuthorizedApplication(const std::u16string& progId,
                                    std::shared_ptr<INetFwAuthorizedApplication>& application);

// Where the store lives (for tests and tools).
NUVO_PLATFORM_API std::u16string GetFirewallStorePath();

}  // namespace platform
