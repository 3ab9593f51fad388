/*
 * Walks the resource tree of an image through the header window to copy out the resource signature
 * and note where the tree starts. The tree's root and the final data are given as RVAs and go
 * through RvaToFileOffset, while the links between levels are offsets from the root.
 * FindResourceSignature runs one directory search per level and treats whatever does not fit as
 * "no signature", keeping false for failed reads and allocations.
 */
#include "sigcheck/resource_signature.h"

#include <algorithm>
#include <new>

namespace {

constexpr std::uint32_t SECTION_HEADER_SIZE = 40;
constexpr std::uint32_t DIRECTORY_HEADER_SIZE = 16;
constexpr std::uint32_t DIRECTORY_ENTRY_SIZE = 8;
constexpr std::uint32_t DATA_ENTRY_SIZE = 16;
constexpr std::uint32_t HIGH_BIT = 0x80000000;

struct DirectoryEntry {
  bool found = false;
  bool isDirectory = false;
  std::uint64_t target = 0;  // file offset of the subdirectory or data entry
};

// Looks for wantedId (0: the first id entry) in the directory at directoryOffset. False when a
// read failed.
bool FindDirectoryEntry(CHeaderWindow& window, std::uint64_t rootOffset,
                        std::uint64_t directoryOffset, std::uint32_t wantedId,
                        DirectoryEntry& result) {
  std::uint8_t header[DIRECTORY_HEADER_SIZE];
  if (!window.Read(header, sizeof(header), directoryOffset)) return false;
  // Bytes 12 and 14 hold the numbers of named and id entries, which lie in one array after the
  // header. Entries beyond the cap are not examined.
  const auto total =
      static_cast<std::uint16_t>(LoadU16(header + 12) + LoadU16(header + 14));
  const std::uint32_t count = std::min<std::uint32_t>(total, MAX_RESOURCE_DIRECTORY_ENTRIES);
  // Not finding an entry is a success that leaves result untouched, so the caller must pass a
  // freshly reset result and test found.
  if (count == 0) return true;
  std::vector<std::uint8_t> entries;
  try {
    entries.resize(static_cast<std::size_t>(count) * DIRECTORY_ENTRY_SIZE);
  } catch (const std::bad_alloc&) {
    ReportImageOutOfMemory(__LINE__);
    return false;
  }
  if (!window.Read(entries.data(), static_cast<std::uint32_t>(entries.size()),
                   directoryOffset + DIRECTORY_HEADER_SIZE)) {
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries.data() + static_cast<std::size_t>(i) * DIRECTORY_ENTRY_SIZE;
    const std::uint32_t name = LoadU32(entry);
    // A set high bit marks an entry identified by a string, which cannot match a numeric id.
    if ((name & HIGH_BIT) != 0) continue;
    if (wantedId != 0 && (name & 0xFFFF) != wantedId) continue;
    const std::uint32_t offsetToData = LoadU32(entry + 4);
    result.found = true;
    result.isDirectory = (offsetToData & HIGH_BIT) != 0;
    // Offsets in the tree count from its root, not from the directory that holds the entry. The
    // high bit is only the subdirectory flag and is removed first.
    result.target = rootOffset + (offsetToData & ~HIGH_BIT);
    return true;
  }
  return true;
}

}  // namespace

// Takes the last section that starts at or below rva, which relies on headers sorted by virtual
// address. For a section at 0x2000 with raw data at 0xC00, rva 0x2010 and length 0x80 give end
// 0x90 and file offset 0xC10.
std::optional<std::uint32_t> RvaToFileOffset(const std::vector<std::uint8_t>& sections,
                                             std::uint32_t rva, std::uint32_t length) {
  const std::uint8_t* chosen = nullptr;
  for (std::size_t at = 0; at + SECTION_HEADER_SIZE <= sections.size(); at += SECTION_HEADER_SIZE) {
    if (LoadU32(sections.data() + at + 12) > rva) break;
    chosen = sections.data() + at;
  }
  if (chosen == nullptr) {
    IMAGE_SYS_ERROR(u"资源数据超出了节范围");
    return std::nullopt;
  }
  const std::uint32_t virtualSize = LoadU32(chosen + 8);
  const std::uint32_t virtualAddress = LoadU32(chosen + 12);
  const std::uint32_t sizeOfRawData = LoadU32(chosen + 16);
  const std::uint32_t pointerToRawData = LoadU32(chosen + 20);
  // Widened to 64 bits so that a large length cannot wrap and pass the checks. The range must fit
  // the raw size as well as the virtual size, because memory beyond the raw data has no bytes in
  // the file.
  const std::uint64_t end = static_cast<std::uint64_t>(rva - virtualAddress) + length;
  const std::uint64_t offset = static_cast<std::uint64_t>(pointerToRawData) + (rva - virtualAddress);
  // An offset beyond 32 bits cannot be held in the layout; it runs past its section's data too.
  if (end > virtualSize || end > sizeOfRawData || offset > 0xFFFFFFFFu) {
    IMAGE_SYS_ERROR(u"资源长度超出了节尺寸");
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(offset);
}

bool FindResourceSignature(CHeaderWindow& window, const std::vector<std::uint8_t>& sections,
                           std::uint32_t directoryRva, std::uint32_t directorySize,
                           PeLayout& layout) {
  const std::optional<std::uint32_t> root = RvaToFileOffset(sections, directoryRva, directorySize);
  // Offset 0 is refused because a resourceDirOffset of 0 means "no signature" to
  // VerifyResourceSignature.
  if (!root || *root == 0) return true;
  // Three fixed levels (type, id, language): a tree that points back at itself cannot loop.
  DirectoryEntry entry;
  if (!FindDirectoryEntry(window, *root, *root, RESOURCE_SIGNATURE_TYPE, entry)) return false;
  if (!entry.found || !entry.isDirectory) return true;
  const std::uint64_t typeDirectory = entry.target;
  // Reset before each level; otherwise a failed search would still show the previous level's entry
  // as found.
  entry = {};
  if (!FindDirectoryEntry(window, *root, typeDirectory, RESOURCE_SIGNATURE_ID, entry)) return false;
  if (!entry.found || !entry.isDirectory) return true;
  const std::uint64_t idDirectory = entry.target;
  entry = {};
  if (!FindDirectoryEntry(window, *root, idDirectory, 0, entry)) return false;
  // At the language level the entry must lead to data, the reverse of the two levels above.
  if (!entry.found || entry.isDirectory) return true;
  std::uint8_t dataEntry[DATA_ENTRY_SIZE];
  if (!window.Read(dataEntry, sizeof(dataEntry), entry.target)) return false;
  if (LoadU32(dataEntry + 4) != RESOURCE_SIGNATURE_SIZE) return true;
  // The data entry stores an image RVA, unlike the root-relative links that led to it, so it needs
  // the section lookup again.
  const std::optional<std::uint32_t> data =
      RvaToFileOffset(sections, LoadU32(dataEntry), RESOURCE_SIGNATURE_SIZE);
  if (!data) return true;
  if (!window.Read(layout.resourceSignature, RESOURCE_SIGNATURE_SIZE, *data)) return false;
  // Set only after the signature bytes are read, so a nonzero value tells later code that they are
  // there.
  layout.resourceDirOffset = *root;
  return true;
}
