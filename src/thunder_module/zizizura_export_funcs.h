// The base library Zizizura.dll, loaded once per process: not tried, then loaded for good or
// failed for good.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "thunder_module/public_dll_helper.h"

class CZiziZuraExportFuncs : public CNuvoPublicDLLHelper<CZiziZuraExportFuncs> {
 public:
  // The first call loads the library from path (two first calls at once load it once); every
  // call answers with the outcome of that one attempt.
  bool LoadOnce(const std::u16string& path);

 private:
  std::mutex loadLock;
  std::atomic<bool> loaded{false};
  bool loadResult = false;  // written under loadLock before loaded is set
};

// The process's instance, alive from library load to unload.
CZiziZuraExportFuncs& ZiziZuraExportFuncs();
