#include "platform/version_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform {
namespace {

std::uint16_t Word(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

const FixedFileInfo* FindFixedFileInfo(const void* data, DWORD size) {
  // WORD wLength, WORD wValueLength, WORD wType, WCHAR szKey[] = "VS_VERSION_INFO",
  // padding to 32 bits, then the VS_FIXEDFILEINFO value.
  constexpr char16_t KEY[] = u"VS_VERSION_INFO";
  constexpr std::size_t HEADER = 6;
  constexpr std::size_t KEY_BYTES = sizeof KEY;  // with its NUL
  constexpr std::size_t VALUE_OFFSET = (HEADER + KEY_BYTES + 3) & ~std::size_t{3};
  if (data == nullptr || size < HEADER) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t length = std::min<std::size_t>(Word(bytes), size);
  const std::size_t valueLength = Word(bytes + 2);
  if (length < VALUE_OFFSET + sizeof(FixedFileInfo)) return nullptr;
  for (std::size_t i = 0; i < KEY_BYTES / 2; ++i) {
    if (Word(bytes + HEADER + 2 * i) != KEY[i]) return nullptr;
  }
  if (valueLength < sizeof(FixedFileInfo)) return nullptr;
  const unsigned char* value = bytes + VALUE_OFFSET;
  // The pointer handed out must be fit to read DWORDs through.
  if (reinterpret_cast<std::uintptr_t>(value) % alignof(FixedFileInfo) != 0) return nullptr;
  const auto* fixed = reinterpret_cast<const FixedFileInfo*>(value);
  if (fixed->signature != VS_FFI_SIGNATURE) return nullptr;
  return fixed;
}

}  // namespace platform
