// The Windows Firewall's own objects through COM: each seam object holds one interface pointer
// of "HNetCfg.FwMgr" or "HNetCfg.FwAuthorizedApplication" and forwards to it. Objects come from
// CreateComObject, so tests can hand in doubles at the COM level.
#include "platform/firewall.h"

#include "platform/win32/com_object_factory_win32.h"
#include "platform/win32/com_ref_win32.h"

#include "platform/win32/windows_api.h"
#include <netfw.h>

namespace platform {
namespace {

using win32::CBstr;
using win32::CComRef;

class CAuthorizedApplication final : public INetFwAuthorizedApplication {
 public:
  CComRef<::INetFwAuthorizedApplication> native;

  HRESULT get_Name(std::u16string& value) const override {
    return GetText(&::INetFwAuthorizedApplication::get_Name, value);
  }
  HRESULT put_Name(const std::u16string& value) override {
    return PutText(&::INetFwAuthorizedApplication::put_Name, value);
  }
  HRESULT get_ProcessImageFileName(std::u16string& value) const override {
    return GetText(&::INetFwAuthorizedApplication::get_ProcessImageFileName, value);
  }
  HRESULT put_ProcessImageFileName(const std::u16string& value) override {
    return PutText(&::INetFwAuthorizedApplication::put_ProcessImageFileName, value);
  }
  HRESULT get_Scope(LONG& value) const override {
    NET_FW_SCOPE scope{};
    const HRESULT hr = native->get_Scope(&scope);
    if (SUCCEEDED(hr)) value = static_cast<LONG>(scope);
    return hr;
  }
  HRESULT put_Scope(LONG value) override {
    return native->put_Scope(static_cast<NET_FW_SCOPE>(value));
  }
  HRESULT get_IpVersion(LONG& value) const override {
    NET_FW_IP_VERSION version{};
    const HRESULT hr = native->get_IpVersion(&version);
    if (SUCCEEDED(hr)) value = static_cast<LONG>(version);
    return hr;
  }
  HRESULT put_IpVersion(LONG value) override {
    return native->put_IpVersion(static_cast<NET_FW_IP_VERSION>(value));
  }
  HRESULT get_Enabled(VARIANT_BOOL& value) const override {
    ::VARIANT_BOOL enabled = 0;
    const HRESULT hr = native->get_Enabled(&enabled);
    if (SUCCEEDED(hr)) value = enabled;
    return hr;
  }
  HRESULT put_Enabled(VARIANT_BOOL value) override { return native->put_Enabled(value); }

 private:
  using TextGetter = HRESULT (STDMETHODCALLTYPE ::INetFwAuthorizedApplication::*)(BSTR*);
  using TextSetter = HRESULT (STDMETHODCALLTYPE ::INetFwAuthorizedApplication::*)(BSTR);

  HRESULT GetText(TextGetter getter, std::u16string& value) const {
    CBstr text;
    const HRESULT hr = (native.Get()->*getter)(text.Receive());
    if (SUCCEEDED(hr)) value = text.ToString();
    return hr;
  }
  HRESULT PutText(TextSetter setter, const std::u16string& value) {
    CBstr text(value);
    if (text.Get() == nullptr) return E_OUTOFMEMORY;
    return (native.Get()->*setter)(text.Get());
  }
};

class CAuthorizedApplications final : public INetFwAuthorizedApplications {
 public:
  CComRef<::INetFwAuthorizedApplications> native;

  HRESULT Item(const std::u16string& path,
               std::shared_ptr<INetFwAuthorizedApplication>& application) override {
    CBstr name(path);
    if (name.Get() == nullptr) return E_OUTOFMEMORY;
    auto entry = std::make_shared<CAuthorizedApplication>();
    const HRESULT hr = native->Item(name.Get(), entry->native.Receive());
    if (SUCCEEDED(hr) && entry->native) application = std::move(entry);
    return hr;
  }
  HRESULT Add(const std::shared_ptr<INetFwAuthorizedApplication>& application) override {
    // Only an entry that stands for a system object can be handed to the system.
    auto* entry = dynamic_cast<CAuthorizedApplication*>(application.get());
    if (entry == nullptr || !entry->native) return E_INVALIDARG;
    return native->Add(entry->native.Get());
  }
  HRESULT get_Count(LONG& count) override { return native->get_Count(&count); }
};

class CProfile final : public INetFwProfile {
 public:
  CComRef<::INetFwProfile> native;

  HRESULT get_AuthorizedApplications(
      std::shared_ptr<INetFwAuthorizedApplications>& applications) override {
    auto list = std::make_shared<CAuthorizedApplications>();
    const HRESULT hr = native->get_AuthorizedApplications(list->native.Receive());
    if (SUCCEEDED(hr) && list->native) applications = std::move(list);
    return hr;
  }
};

class CPolicy final : public INetFwPolicy {
 public:
  CComRef<::INetFwPolicy> native;

  HRESULT get_CurrentProfile(std::shared_ptr<INetFwProfile>& profile) override {
    auto current = std::make_shared<CProfile>();
    const HRESULT hr = native->get_CurrentProfile(current->native.Receive());
    if (SUCCEEDED(hr) && current->native) profile = std::move(current);
    return hr;
  }
};

class CManager final : public INetFwMgr {
 public:
  CComRef<::INetFwMgr> native;

  HRESULT get_LocalPolicy(std::shared_ptr<INetFwPolicy>& policy) override {
    auto local = std::make_shared<CPolicy>();
    const HRESULT hr = native->get_LocalPolicy(local->native.Receive());
    if (SUCCEEDED(hr) && local->native) policy = std::move(local);
    return hr;
  }
};

}  // namespace

HRESULT CreateFirewallManager(const std::u16string& progId, std::shared_ptr<INetFwMgr>& manager) {
  auto created = std::make_shared<CManager>();
  const HRESULT hr =
      win32::CreateComObject(progId, __uuidof(::INetFwMgr), created->native.ReceiveVoid());
  if (SUCCEEDED(hr) && created->native) manager = std::move(created);
  return hr;
}

HRESULT CreateAuthorizedApplication(const std::u16string& progId,
                                    std::shared_ptr<INetFwAuthorizedApplication>& application) {
  auto created = std::make_shared<CAuthorizedApplication>();
  const HRESULT hr = win32::CreateComObject(progId, __uuidof(::INetFwAuthorizedApplication),
                                            created->native.ReceiveVoid());
  if (SUCCEEDED(hr) && created->native) application = std::move(created);
  return hr;
}

// The system's firewall keeps its list itself.
std::u16string GetFirewallStorePath() { return {}; }

}  // namespace platform
