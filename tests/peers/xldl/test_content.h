// Deterministic file contents, so that any process can check a prefix without the original.
#pragma once

#include <cstdint>
#include <string>

inline char ContentByte(std::uint64_t index, std::uint32_t seed) {
  std::uint64_t x = (index + 1) * 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(seed) << 32);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 32;
  return static_cast<char>(x & 0xFF);
}

inline std::string MakeContent(std::size_t size, std::uint32_t seed) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = ContentByte(i, seed);
  return content;
}
