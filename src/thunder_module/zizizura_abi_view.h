// The worker's view of the base library's binary interface: its exports and the slots of the
// file-signature and signer objects that the module check calls. An object is a pointer to a
// table of function pointers; every slot takes the object as its first argument.
#pragma once

#include <cstdint>

namespace zizizura_view {

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

inline constexpr Guid CLSID_FILE_SIGNATURE = {
    0x6066F80A, 0x4B6D, 0x4D49, {0xB5, 0xDC, 0xDB, 0x9D, 0x1D, 0xD0, 0x72, 0x53}};

using InitLibsFunction = std::int32_t (*)(std::uint32_t* exportTable);
using CreateObjectFunction = std::int32_t (*)(const Guid* classId, void** object);

using ReleaseSlot = std::uint32_t (*)(void* self);
using OpenSlot = int (*)(void* self, const char16_t* path, std::uint32_t flags);
using GetAttributeSlot = std::int32_t (*)(void* self, std::uint32_t attribute, std::uint32_t* value);
using GetSignerSlot = std::int32_t (*)(void* self, void** signer, std::uint32_t reserved);
using SignerTextSlot = int (*)(void* self, std::uint32_t attribute, char16_t* buffer, std::uint32_t units);

constexpr int SLOT_RELEASE = 2;
constexpr int SLOT_OPEN = 3;
constexpr int SLOT_GET_ATTRIBUTE = 21;
constexpr int SLOT_GET_SIGNER = 22;
constexpr int SLOT_SIGNER_TEXT = 6;

constexpr std::uint32_t ATTRIBUTE_VERDICT = 1;
constexpr std::uint32_t ATTRIBUTE_IMAGE_STATE = 4;
constexpr std::uint32_t SIGNER_TEXT_NAME = 3;

template <typename Slot>
Slot GetSlot(void* object, int index) {
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Slot>(table[index]);
}

// Holds one reference to an object and releases it (slot 2) when it goes.
class CObjectRef {
 public:
  CObjectRef() = default;
  ~CObjectRef() { Reset(); }
  CObjectRef(const CObjectRef&) = delete;
  CObjectRef& operator=(const CObjectRef&) = delete;

  void** Receive() {
    Reset();
    return &object;
  }
  void* Get() const { return object; }
  void Reset() {
    if (object != nullptr) GetSlot<ReleaseSlot>(object, SLOT_RELEASE)(object);
    object = nullptr;
  }

 private:
  void* object = nullptr;
};

}  // namespace zizizura_view
