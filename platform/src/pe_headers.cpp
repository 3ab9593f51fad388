#include "platform/pe_headers.h"

#include <cstring>

namespace platform {
namespace {

constexpr std::uint64_t DOS_NEW_HEADER_OFFSET = 0x3C;
constexpr std::uint32_t PE_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr std::uint64_t COFF_HEADER_SIZE = 20;
constexpr std::uint32_t RESOURCE_DIRECTORY = 2;

std::uint32_t Word(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                                    static_cast<std::uint32_t>(at[3]) << 24);
}

// The resource directory's RVA from the data directories, 0 when the header has none.
std::uint32_t ResourceRva(const IImageBytes& file, std::uint64_t optional, std::uint16_t magic,
                          std::uint16_t optionalSize) {
  std::uint64_t countOffset = 0;
  if (magic == PE_OPTIONAL_MAGIC_PE32) {
    countOffset = 92;
  } else if (magic == PE_OPTIONAL_MAGIC_PE32_PLUS) {
    countOffset = 108;
  } else {
    return 0;
  }
  const std::uint64_t entry = countOffset + 4 + RESOURCE_DIRECTORY * 8;
  const auto directoryCount = file.Get<std::uint32_t>(optional + countOffset);
  if (!directoryCount || *directoryCount <= RESOURCE_DIRECTORY || optionalSize < entry + 8) {
    return 0;
  }
  return file.Get<std::uint32_t>(optional + entry).value_or(0);
}

}  // namespace

std::optional<PeFileHeader> ReadPeFileHeader(const IImageBytes& file, std::string& reason) {
  const auto lfanew = file.Get<std::uint32_t>(DOS_NEW_HEADER_OFFSET);
  if (!lfanew) { reason = "truncated DOS header"; return std::nullopt; }
  const auto signature = file.Get<std::uint32_t>(*lfanew);
  if (!signature || *signature != PE_SIGNATURE) { reason = "no PE signature"; return std::nullopt; }
  const std::uint64_t coff = std::uint64_t{*lfanew} + 4;
  unsigned char raw[COFF_HEADER_SIZE];
  if (!file.ReadAt(coff, raw, sizeof raw)) { reason = "truncated PE header"; return std::nullopt; }
  PeFileHeader header;
  header.machine = static_cast<std::uint16_t>(raw[0] | raw[1] << 8);
  header.sectionCount = static_cast<std::uint16_t>(raw[2] | raw[3] << 8);
  header.timeDateStamp = Word(raw + 4);
  header.optionalSize = static_cast<std::uint16_t>(raw[16] | raw[17] << 8);
  const std::uint64_t optional = coff + COFF_HEADER_SIZE;
  header.optionalMagic = file.Get<std::uint16_t>(optional);
  if (header.optionalMagic) {
    header.resourceRva = ResourceRva(file, optional, *header.optionalMagic, header.optionalSize);
  }
  header.sectionTable = optional + header.optionalSize;
  return header;
}

std::optional<std::vector<PeSection>> ReadPeSections(const IImageBytes& file,
                                                     const PeFileHeader& header,
                                                     std::string& reason) {
  const std::uint64_t size = file.Size();
  if (header.sectionTable > size ||
      std::uint64_t{header.sectionCount} * PE_SECTION_HEADER_SIZE > size - header.sectionTable) {
    reason = "section table outside the file";
    return std::nullopt;
  }
  std::vector<PeSection> sections(header.sectionCount);
  for (std::uint32_t i = 0; i < header.sectionCount; ++i) {
    unsigned char raw[PE_SECTION_HEADER_SIZE];
    if (!file.ReadAt(header.sectionTable + std::uint64_t{i} * PE_SECTION_HEADER_SIZE, raw,
                     sizeof raw)) {
      reason = "section table outside the file";
      return std::nullopt;
    }
    PeSection& section = sections[i];
    std::memcpy(section.name, raw, sizeof section.name);
    section.virtualSize = Word(raw + 8);
    section.virtualAddress = Word(raw + 12);
    section.rawSize = Word(raw + 16);
    section.rawPointer = Word(raw + 20);
  }
  return sections;
}

}  // namespace platform
