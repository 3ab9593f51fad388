// Loading one of the maker's public libraries and binding its two exports: "InitLibs", which
// gets an export table, and "CreateObject", kept for later object creation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dynamic_library.h"
#include "thunder_module/load_public_dll.h"
#include "thunder_module/zizizura_abi_view.h"

template <typename T>
class CNuvoPublicDLLHelper {
 public:
  CNuvoPublicDLLHelper() = default;
  CNuvoPublicDLLHelper(const CNuvoPublicDLLHelper&) = delete;
  CNuvoPublicDLLHelper& operator=(const CNuvoPublicDLLHelper&) = delete;
  virtual ~CNuvoPublicDLLHelper() { Unload(); }

  // Loads the library (only with an acceptable signature, see LoadPublicDll) and binds it. A
  // library whose "InitLibs" fails, or that has neither export, is unloaded again.
  bool Load(const std::u16string& path) {
    module = LoadPublicDll(path);
    if (module == nullptr) return false;
    auto initLibs =
        reinterpret_cast<zizizura_view::InitLibsFunction>(platform::GetProcAddress(module, "InitLibs"));
    createObject = reinterpret_cast<zizizura_view::CreateObjectFunction>(
        platform::GetProcAddress(module, "CreateObject"));
    if (initLibs != nullptr) {
      exportTable[0] = EXPORT_TABLE_ENTRIES;
      if (initLibs(exportTable) == 0) return true;
      Unload();
      return false;
    }
    if (createObject != nullptr) return true;
    Unload();
    return false;
  }

  zizizura_view::CreateObjectFunction CreateObjectEntry() const { return createObject; }

 private:
  static constexpr std::uint32_t EXPORT_TABLE_ENTRIES = 256;

  void Unload() {
    if (module != nullptr) platform::FreeLibrary(module);
    module = nullptr;
    createObject = nullptr;
  }

  platform::HMODULE module = nullptr;
  zizizura_view::CreateObjectFunction createObject = nullptr;
  // A count followed by the entries; the library fills what it likes, nothing here reads it.
  std::uint32_t exportTable[1 + EXPORT_TABLE_ENTRIES] = {};
};
