#include "platform/pe_version_resource.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t MAX_DIRECTORY_ENTRIES = 0x10000;
constexpr std::uint32_t RT_VERSION = 16;

class CPeImage {
 public:
  explicit CPeImage(const IImageBytes& file) : file(file) {}

  // Reads the headers and the section table; false when they are not a PE image's.
  bool Parse() {
    std::string reason;
    const std::optional<PeFileHeader> header = ReadPeFileHeader(file, reason);
    if (!header || !header->optionalMagic) return false;
    if (*header->optionalMagic != PE_OPTIONAL_MAGIC_PE32 &&
        *header->optionalMagic != PE_OPTIONAL_MAGIC_PE32_PLUS) {
      return false;
    }
    auto table = ReadPeSections(file, *header, reason);
    if (!table) return false;
    resourceRva = header->resourceRva;
    sections = std::move(*table);
    return true;
  }

  std::uint32_t ResourceRva() const { return resourceRva; }

  // File offset of length bytes at rva, when all of them lie in one section's file data.
  std::optional<std::uint64_t> Map(std::uint64_t rva, std::uint64_t length) const {
    for (const PeSection& section : sections) {
      std::uint64_t available = section.rawSize;
      if (section.virtualSize != 0 && section.virtualSize < available) {
        available = section.virtualSize;
      }
      if (rva < section.virtualAddress) continue;
      const std::uint64_t into = rva - section.virtualAddress;
      if (into >= available || length > available - into) continue;
      const std::uint64_t offset = std::uint64_t{section.rawPointer} + into;
      if (offset > file.Size() || length > file.Size() - offset) return std::nullopt;
      return offset;
    }
    return std::nullopt;
  }

  template <typename T>
  std::optional<T> GetAt(std::uint64_t rva) const {
    const auto offset = Map(rva, sizeof(T));
    if (!offset) return std::nullopt;
    return file.Get<T>(*offset);
  }

 private:
  const IImageBytes& file;
  std::vector<PeSection> sections;
  std::uint32_t resourceRva = 0;
};

constexpr std::uint32_t HIGH_BIT = 0x80000000;

struct DirectoryEntry {
  std::uint32_t name;
  std::uint32_t target;
};

// The entries of the resource directory at offset (relative to the resource root); wanted picks
// one. Nothing when the directory cannot be read or holds no such entry.
template <typename Pick>
std::optional<DirectoryEntry> FindEntry(const CPeImage& image, std::uint64_t root,
                                        std::uint64_t offset, Pick wanted) {
  const std::uint64_t directory = root + offset;
  const auto named = image.GetAt<std::uint16_t>(directory + 12);
  const auto ids = image.GetAt<std::uint16_t>(directory + 14);
  if (!named || !ids) return std::nullopt;
  const std::uint32_t count = std::min<std::uint32_t>(*named + *ids, MAX_DIRECTORY_ENTRIES);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = directory + 16 + std::uint64_t{i} * 8;
    const auto name = image.GetAt<std::uint32_t>(entry);
    const auto target = image.GetAt<std::uint32_t>(entry + 4);
    if (!name || !target) return std::nullopt;
    if (wanted(DirectoryEntry{*name, *target})) return DirectoryEntry{*name, *target};
  }
  return std::nullopt;
}

}  // namespace

std::optional<VersionBlockPlace> FindPeVersionBlock(const IImageBytes& file) {
  CPeImage image(file);
  if (!image.Parse() || image.ResourceRva() == 0) return std::nullopt;
  const std::uint64_t root = image.ResourceRva();
  const auto isDirectory = [](const DirectoryEntry& e) { return (e.target & HIGH_BIT) != 0; };
  // Type RT_VERSION, then its first name, then its first language.
  const auto type = FindEntry(image, root, 0, [&](const DirectoryEntry& e) {
    return (e.name & HIGH_BIT) == 0 && e.name == RT_VERSION && isDirectory(e);
  });
  if (!type) return std::nullopt;
  const auto name = FindEntry(image, root, type->target & ~HIGH_BIT, [](const auto&) { return true; });
  if (!name || !isDirectory(*name)) return std::nullopt;
  const auto language =
      FindEntry(image, root, name->target & ~HIGH_BIT, [](const auto&) { return true; });
  if (!language || isDirectory(*language)) return std::nullopt;
  const std::uint64_t dataEntry = root + language->target;
  const auto dataRva = image.GetAt<std::uint32_t>(dataEntry);
  const auto dataSize = image.GetAt<std::uint32_t>(dataEntry + 4);
  if (!dataRva || !dataSize || *dataSize == 0 || *dataSize > MAX_VERSION_BLOCK_SIZE) return std::nullopt;
  const auto offset = image.Map(*dataRva, *dataSize);
  if (!offset) return std::nullopt;
  return VersionBlockPlace{*offset, *dataSize};
}

}  // namespace platform
