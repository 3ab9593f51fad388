// Little-endian byte helpers for building and editing PE images.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Overwrites bytes that must already exist: indexing is unchecked, so the caller guarantees at + 1
// < out.size(). 0x5A4D is stored as 4D 5A.
inline void PutU16(Bytes& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutU64(Bytes& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Does no bounds check; the caller has to check the range first.
inline std::uint16_t GetU16(const Bytes& in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
inline std::uint32_t GetU32(const Bytes& in, std::size_t at) {
  // Bytes are widened before shifting, because a byte promoted to int and shifted by 24 could
  // reach the sign bit.
  return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
         (static_cast<std::uint32_t>(in[at + 2]) << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}
inline void AppendU16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void AppendU64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// terminate adds one zero code unit, so "A" becomes 41 00 00 00.
inline void AppendUtf16(Bytes& out, std::u16string_view text, bool terminate) {
  for (char16_t c : text) AppendU16(out, static_cast<std::uint16_t>(c));
  if (terminate) AppendU16(out, 0);
}
inline void PadTo(Bytes& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}
// alignment must not be zero but need not be a power of two. 0x201 aligned to 0x200 gives 0x400,
// and an exact multiple is unchanged.
inline std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}
