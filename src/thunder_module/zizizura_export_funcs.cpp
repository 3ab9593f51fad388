#include "thunder_module/zizizura_export_funcs.h"

namespace {

CZiziZuraExportFuncs processInstance;

}  // namespace

bool CZiziZuraExportFuncs::LoadOnce(const std::u16string& path) {
  if (!loaded.load(std::memory_order_acquire)) {
    std::lock_guard lock(loadLock);
    if (!loaded.load(std::memory_order_relaxed)) {
      loadResult = Load(path);
      loaded.store(true, std::memory_order_release);
    }
  }
  return loadResult;
}

CZiziZuraExportFuncs& ZiziZuraExportFuncs() { return processInstance; }
