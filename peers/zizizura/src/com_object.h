// The shape shared by the library's objects: a pointer to a slot table first, then a reference
// count. An object is deleted with its last Release.
#pragma once

#include <atomic>
#include <cstdint>

#include "zizizura/zizizura_abi.h"

namespace zizizura {

using Slot = void (*)();

struct ComObjectHeader {
  const Slot* slots;
  std::atomic<std::uint32_t> references{1};
};

// Slots that exist only to keep the table's numbering: they do nothing and say so.
HRESULT NotImplementedSlot(void*);

}  // namespace zizizura
