#include "relay_service/relay_binding.h"

#include <utility>

const char* const RELAY_EXPORT_NAMES[RELAY_EXPORT_COUNT] = {
    "PPInit",          "PPInit2",
    "PPClose",         "PPSetConfig",
    "PPGetConfig",     "PPDownload",
    "PPStopTask",      "PPRestart",
    "PPRemoveTask",    "PPStopSeed",
    "PPCloseHandle",   "PPQueryTask",
    "PPQueryTaskEx",   "PPStartTask",
    "PPStartTaskEx",   "PPSetOption",
    "_GetTasks",       "_StartRun",
    "_StopRun",        "_Run",
    "_EnableP2P",      "_SetKeep",
    "_SetKeepEx",      "_IsStopped",
    "_PPQueryTask2",   "__PPSetModulePath2",
    "StartLan",        "StopLan",
    "_PPQueryIPPort",  "_PPSetLocalLog",
    "_P2SPUpdateRegInfo", "_P2SPCheckProxy",
    "_P2SPCancelCheckProxy", "_P2SPSetOption",
};

namespace {

class CSlotResolver {
 public:
  explicit CSlotResolver(platform::HMODULE module) : module(module) {}

  // Slots are resolved strictly in table order, one name each.
  template <typename Proc>
  CSlotResolver& operator()(Proc& slot) {
    slot = reinterpret_cast<Proc>(platform::GetProcAddress(module, RELAY_EXPORT_NAMES[next++]));
    return *this;
  }

 private:
  platform::HMODULE module;
  std::size_t next = 0;
};

}  // namespace

RelayBinding::~RelayBinding() {
  if (module != nullptr) platform::FreeLibrary(std::exchange(module, nullptr));
}

std::unique_ptr<RelayBinding> RelayBinding::Bind(const std::u16string& path, std::string& error) {
  auto binding = std::make_unique<RelayBinding>();
  binding->module = platform::LoadLibraryEx(path, platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  if (binding->module == nullptr) {
    error = RELAY_LOAD_ERROR;
    return nullptr;
  }
  RelayBinding& b = *binding;
  CSlotResolver resolve(b.module);
  resolve(b.PPInit)(b.PPInit2)(b.PPClose)(b.PPSetConfig)(b.PPGetConfig)(b.PPDownload)
      (b.PPStopTask)(b.PPRestart)(b.PPRemoveTask)(b.PPStopSeed)(b.PPCloseHandle)(b.PPQueryTask)
      (b.PPQueryTaskEx)(b.PPStartTask)(b.PPStartTaskEx)(b.PPSetOption)(b.GetTasks)(b.StartRun)
      (b.StopRun)(b.Run)(b.EnableP2P)(b.SetKeep)(b.SetKeepEx)(b.IsStopped)(b.PPQueryTask2)
      (b.PPSetModulePath2)(b.StartLan)(b.StopLan)(b.PPQueryIPPort)(b.PPSetLocalLog)
      (b.P2SPUpdateRegInfo)(b.P2SPCheckProxy)(b.P2SPCancelCheckProxy)(b.P2SPSetOption);
  b.PPGetTaskFailReason = reinterpret_cast<PPGetTaskFailReasonProc>(
      platform::GetProcAddress(b.module, RELAY_FAIL_REASON_EXPORT));
  return binding;
}

void RelayBinding::Unbind() {
  if (PPClose != nullptr) std::exchange(PPClose, nullptr)();
  if (module != nullptr) platform::FreeLibrary(std::exchange(module, nullptr));
}
