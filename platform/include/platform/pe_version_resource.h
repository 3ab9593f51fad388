// The version block of a PE file: its RT_VERSION resource (first name, first language), found by
// a bounded walk of the resource directory. Headers are outside input: every offset, size, count
// and RVA they give is checked against the file before it is used, and the walk has a fixed
// depth of three levels, so no header can make a read leave the file or loop. Shared by the
// backends: POSIX reads the block itself, Windows hands only a file that passes here to the
// system's version API (which trusts the headers). Any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pe_headers.h"

namespace platform {

// Where a version block lies in a file.
struct VersionBlockPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Far above any real version block (whose length field is 16 bits).
constexpr std::uint64_t MAX_VERSION_BLOCK_SIZE = 0x10000;

// The block of a PE file (PE32 or PE32+) whose bytes all lie in one section's file data;
// nothing when the file is no such image or carries no whole block.
std::optional<VersionBlockPlace> FindPeVersionBlock(const IImageBytes& file);

}  // namespace platform
