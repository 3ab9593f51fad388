// The library's two exports. Nothing here throws across the boundary.
#include <cstdint>

#include "file_signature_object.h"
#include "zizizura/zizizura_abi.h"

namespace {

bool SameGuid(const zizizura::Guid& a, const zizizura::Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

}  // namespace

// The table's entries are this library's to fill; callers read none of them, so none is filled.
extern "C" __attribute__((visibility("default"))) std::int32_t InitLibs(std::uint32_t* exportTable) {
  if (exportTable == nullptr) return 1;
  return exportTable[0] <= zizizura::EXPORT_TABLE_ENTRIES ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) zizizura::HRESULT CreateObject(
    const zizizura::Guid* classId, void** object) {
  if (object == nullptr) return zizizura::E_POINTER;
  *object = nullptr;
  if (classId == nullptr || !SameGuid(*classId, zizizura::CLSID_FILE_SIGNATURE)) {
    return zizizura::CLASS_E_CLASSNOTAVAILABLE;
  }
  *object = zizizura::NewFileSignatureObject();
  return *object != nullptr ? zizizura::S_OK : static_cast<zizizura::HRESULT>(0x8007000E);
}
