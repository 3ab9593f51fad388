// The one reader of PE headers, shared by the loader, the version reader and the link-time stamp
// reader. Image files are outside input: every read is bounded by the file's size, and the
// section table is read only when it lies inside the file. Any thread, one source per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

// An image file's bytes. Reads never reach past Size().
class NUVO_PLATFORM_API IImageBytes {
 public:
  virtual ~IImageBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // All length bytes at offset, or false (past the end, or the read failed).
  virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t length) const = 0;

  // The little-endian integer of the type's width at offset.
  template <typename T>
  std::optional<T> Get(std::uint64_t offset) const {
    unsigned char raw[sizeof(T)];
    if (!ReadAt(offset, raw, sizeof raw)) return std::nullopt;
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | raw[i]);
    return value;
  }
};

constexpr std::uint16_t PE_MACHINE_I386 = 0x014C;
constexpr std::uint16_t PE_OPTIONAL_MAGIC_PE32 = 0x010B;
constexpr std::uint16_t PE_OPTIONAL_MAGIC_PE32_PLUS = 0x020B;
constexpr std::uint32_t PE_SECTION_HEADER_SIZE = 40;

// The COFF file header and what the optional header says about the image.
struct PeFileHeader {
  std::uint16_t machine = 0;
  std::uint16_t sectionCount = 0;
  std::uint32_t timeDateStamp = 0;
  std::uint16_t optionalSize = 0;
  std::optional<std::uint16_t> optionalMagic;  // none when the file ends before it
  std::uint32_t resourceRva = 0;               // 0 when the image has no resource directory
  std::uint64_t sectionTable = 0;              // file offset of the section table
};

struct PeSection {
  char name[8] = {};
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawPointer = 0;
};

// The headers up to the section table, or nothing with the reason ("truncated DOS header",
// "no PE signature", "truncated PE header").
NUVO_PLATFORM_API
std::optional<PeFileHeader> ReadPeFileHeader(const IImageBytes& file, std::string& reason);

// The section table, or nothing with the reason when it does not lie inside the file.
NUVO_PLATFORM_API std::optional<std::vector<PeSection>> ReadPeSections(const IImageBytes& file,
                                                     const PeFileHeader& header,
                                                     std::string& reason);

}  // namespace platform
