#include "firewall_com_double.h"

#include <atomic>

namespace firewall_double {
namespace {

constexpr HRESULT OK = 0;
constexpr HRESULT NOT_FOUND = static_cast<HRESULT>(0x80070002);
constexpr HRESULT SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x800706D9);
constexpr HRESULT NOT_REGISTERED = static_cast<HRESULT>(0x80040154);
constexpr HRESULT FAILURE = static_cast<HRESULT>(0x80004005);  // E_FAIL

std::atomic<int> liveObjects{0};

std::u16string Text(BSTR text) {
  return text == nullptr ? std::u16string()
                         : std::u16string(reinterpret_cast<const char16_t*>(text),
                                          ::SysStringLen(text));
}

HRESULT Out(const std::u16string& text, BSTR* out) {
  *out = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                             static_cast<UINT>(text.size()));
  return *out != nullptr ? OK : E_OUTOFMEMORY;
}

// IUnknown and an IDispatch that offers no type information, for interface I.
template <class I>
class CDispatchObject : public I {
 public:
  CDispatchObject() { ++liveObjects; }
  virtual ~CDispatchObject() { --liveObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(I)) {
      *object = static_cast<I*>(this);
      this->AddRef();
      return OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

 private:
  ULONG references = 1;
};

// One entry: a new one that records its writes, or a listed one that reads the list.
class CApplication final : public CDispatchObject<INetFwAuthorizedApplication> {
 public:
  explicit CApplication(bool recordsPuts) : recordsPuts(recordsPuts) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override { return Out(entry.name, value); }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override {
    Record("Name");
    entry.name = Text(value);
    return OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* value) override {
    return Out(entry.path, value);
  }
  HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR value) override {
    Record("ProcessImageFileName");
    entry.path = Text(value);
    return OK;
  }
  HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION* value) override {
    *value = static_cast<NET_FW_IP_VERSION>(entry.ipVersion);
    return OK;
  }
  HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION value) override {
    Record("IpVersion");
    entry.ipVersion = value;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE* value) override {
    if (entry.scopeUnreadable) return FAILURE;
    *value = static_cast<NET_FW_SCOPE>(entry.scope);
    return OK;
  }
  HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE value) override {
    Record("Scope");
    entry.scope = value;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* value) override { return Out(u"*", value); }
  HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* value) override {
    *value = entry.enabled;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL value) override {
    Record("Enabled");
    entry.enabled = value;
    return OK;
  }

  Entry entry;

 private:
  void Record(const char* property) {
    if (recordsPuts) GetState().puts.push_back(property);
  }
  bool recordsPuts;
};

class CApplications final : public CDispatchObject<INetFwAuthorizedApplications> {
 public:
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    *count = static_cast<LONG>(GetState().entries.size());
    return OK;
  }
  HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) override {
    State& state = GetState();
    ++state.addCalls;
    if (state.addResult != OK) return state.addResult;
    // Only the double's own entries can be added, as the system takes only its own objects.
    const Entry& entry = static_cast<CApplication*>(app)->entry;
    state.entries[entry.path] = entry;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE Remove(BSTR path) override {
    return GetState().entries.erase(Text(path)) != 0 ? OK : NOT_FOUND;
  }
  HRESULT STDMETHODCALLTYPE Item(BSTR path, INetFwAuthorizedApplication** app) override {
    *app = nullptr;
    auto found = GetState().entries.find(Text(path));
    if (found == GetState().entries.end()) return NOT_FOUND;
    auto* listed = new CApplication(false);
    listed->entry = found->second;
    *app = listed;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
};

class CProfile final : public CDispatchObject<INetFwProfile> {
 public:
  HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE* type) override {
    *type = NET_FW_PROFILE_STANDARD;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* value) override {
    *value = -1;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL* value) override {
    *value = 0;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL* value) override {
    *value = 0;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(
      VARIANT_BOOL* value) override {
    *value = 0;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(
      VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Services(INetFwServices**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(
      INetFwAuthorizedApplications** apps) override {
    *apps = new CApplications;
    return OK;
  }
};

class CPolicy final : public CDispatchObject<INetFwPolicy> {
 public:
  HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) override {
    *profile = nullptr;
    if (GetState().serviceStopped) return SERVICE_NOT_RUNNING;
    *profile = new CProfile;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE, INetFwProfile** profile) override {
    return get_CurrentProfile(profile);
  }
};

class CManager final : public CDispatchObject<INetFwMgr> {
 public:
  HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** policy) override {
    *policy = new CPolicy;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE* type) override {
    *type = NET_FW_PROFILE_STANDARD;
    return OK;
  }
  HRESULT STDMETHODCALLTYPE RestoreDefaults() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL,
                                          VARIANT*, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*,
                                              VARIANT*) override {
    return E_NOTIMPL;
  }
};

// Hands out the object as the interface asked for, or refuses as the system would.
template <class T>
HRESULT Offer(T* created, REFIID iid, void** object) {
  const HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace

State& GetState() {
  static State state;
  return state;
}

int LiveObjects() { return liveObjects.load(); }

HRESULT CreateObject(const std::u16string& progId, REFIID iid, void** object) {
  State& state = GetState();
  state.progIdsAsked.push_back(progId);
  if (progId == u"HNetCfg.FwMgr" && !state.managerNotRegistered) {
    return Offer(new CManager, iid, object);
  }
  if (progId == u"HNetCfg.FwAuthorizedApplication") return Offer(new CApplication(true), iid, object);
  return NOT_REGISTERED;
}

}  // namespace firewall_double
