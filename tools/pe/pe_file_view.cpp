/*
 * Turns a PE image's headers into file offsets and a section list, and uses them to map addresses,
 * find a resource and compute the checksum. Parse must succeed first, since FindResource and
 * RvaToOffset work from the fields it fills. The view holds offsets and not the bytes, so a caller
 * that inserts data or moves the certificate table has to parse again or adjust them.
 * FixPeChecksum does its own parsing.
 */
#include "pe/pe_file_view.h"

namespace {

// Subtracting from the size, instead of adding offset and length, keeps huge values from wrapping
// past the test.
bool Fits(const Bytes& image, std::uint64_t offset, std::uint64_t length) {
  return offset <= image.size() && length <= image.size() - offset;
}

}  // namespace

// Starts from a fresh object, so a reused view keeps no old sections. After a failure the fields
// may be partly filled.
bool PeFileView::Parse(const Bytes& image, std::string& error) {
  *this = PeFileView();
  if (!Fits(image, 0, 64) || GetU16(image, 0) != 0x5A4D) {
    error = "no MZ header";
    return false;
  }
  lfanew = GetU32(image, 60);
  // 24 + 2 covers the signature, the file header and the optional header's magic. The 0x7FFFFFFF
  // limit keeps the 32-bit offset sums below from wrapping.
  if (lfanew == 0 || lfanew > 0x7FFFFFFF || !Fits(image, lfanew, 24 + 2) ||
      GetU32(image, lfanew) != 0x00004550) {
    error = "no PE header";
    return false;
  }
  // The block spans offsets 128 to 271, so it fits before the PE header only when lfanew is at
  // least 272.
  dosStubBlock = lfanew >= 272 && GetU32(image, 128) == 0x82C8851F;
  const std::uint16_t sectionCount = GetU16(image, lfanew + 6);
  const std::uint16_t optionalSize = GetU16(image, lfanew + 20);
  optionalHeaderOffset = lfanew + 24;
  const std::uint16_t magic = GetU16(image, optionalHeaderOffset);
  if (magic != 0x10B && magic != 0x20B) {
    error = "unknown optional header magic";
    return false;
  }
  pe32Plus = magic == 0x20B;
  const std::uint32_t directories = optionalHeaderOffset + (pe32Plus ? 112 : 96);
  // The security directory is the fifth 8-byte entry: 96 + 40 = 136 bytes for PE32, 112 + 40 = 152
  // for PE32+.
  if (optionalSize < (pe32Plus ? 152 : 136) || !Fits(image, optionalHeaderOffset, optionalSize)) {
    error = "optional header too short for the security directory";
    return false;
  }
  checksumOffset = optionalHeaderOffset + 64;
  subsystem = GetU16(image, optionalHeaderOffset + 68);
  resourceRva = GetU32(image, directories + 16);
  resourceSize = GetU32(image, directories + 20);
  securityEntryOffset = directories + 32;
  // Unlike the resource directory, this one holds a file offset and not an RVA.
  certTableOffset = GetU32(image, securityEntryOffset);
  certTableSize = GetU32(image, securityEntryOffset + 4);
  const std::uint32_t table = optionalHeaderOffset + optionalSize;
  if (!Fits(image, table, static_cast<std::uint64_t>(sectionCount) * 40)) {
    error = "section table beyond the file";
    return false;
  }
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint32_t at = table + 40 * i;
    PeSectionHeader s;
    for (int c = 0; c < 8 && image[at + c] != 0; ++c) s.name += static_cast<char>(image[at + c]);
    s.virtualSize = GetU32(image, at + 8);
    s.virtualAddress = GetU32(image, at + 12);
    s.sizeOfRawData = GetU32(image, at + 16);
    s.pointerToRawData = GetU32(image, at + 20);
    sections.push_back(s);
  }
  headersEnd = table + 40u * sectionCount;
  return true;
}

// Accepts a range only if it lies whole within one section's virtual and raw sizes. With a section
// at RVA 0x1000 and raw data at 0x400, RVA 0x1010 maps to 0x410. The result is not checked against
// the file size, so FindResource does that before reading.
std::optional<std::uint32_t> PeFileView::RvaToOffset(std::uint32_t rva, std::uint32_t length) const {
  for (const PeSectionHeader& s : sections) {
    if (rva < s.virtualAddress) continue;
    const std::uint64_t d = rva - s.virtualAddress;
    if (d + length <= s.virtualSize && d + length <= s.sizeOfRawData) {
      return static_cast<std::uint32_t>(s.pointerToRawData + d);
    }
  }
  return std::nullopt;
}

std::optional<PeResourceLocation> PeFileView::FindResource(const Bytes& image, std::uint16_t type,
                                                           std::uint16_t id) const {
  const std::optional<std::uint32_t> root = RvaToOffset(resourceRva, resourceSize);
  if (resourceRva == 0 || !root) return std::nullopt;
  // Returns the second dword of the first matching numeric entry, or of the first numeric entry
  // when any is set. Named entries, marked by the high bit, are skipped.
  auto find = [&](std::uint64_t directory, std::uint32_t wanted, bool any) -> std::optional<std::uint32_t> {
    if (!Fits(image, directory, 16)) return std::nullopt;
    const std::uint32_t count = GetU16(image, directory + 12) + GetU16(image, directory + 14);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = directory + 16 + 8ull * i;
      if (!Fits(image, at, 8)) return std::nullopt;
      const std::uint32_t name = GetU32(image, at);
      if ((name & 0x80000000u) != 0) continue;
      if (!any && (name & 0xFFFF) != wanted) continue;
      return GetU32(image, at + 4);
    }
    return std::nullopt;
  };
  const auto typeEntry = find(*root, type, false);
  // A set high bit means the value leads to another directory: the type and id levels need it, the
  // language level must lack it. These offsets count from the resource root.
  if (!typeEntry || !(*typeEntry & 0x80000000u)) return std::nullopt;
  const auto idEntry = find(*root + (*typeEntry & 0x7FFFFFFFu), id, false);
  if (!idEntry || !(*idEntry & 0x80000000u)) return std::nullopt;
  const auto languageEntry = find(*root + (*idEntry & 0x7FFFFFFFu), 0, true);
  if (!languageEntry || (*languageEntry & 0x80000000u)) return std::nullopt;
  const std::uint64_t dataEntry = *root + *languageEntry;
  if (!Fits(image, dataEntry, 16)) return std::nullopt;
  const std::uint32_t size = GetU32(image, dataEntry + 4);
  const std::optional<std::uint32_t> data = RvaToOffset(GetU32(image, dataEntry), size);
  if (!data || !Fits(image, *data, size)) return std::nullopt;
  return PeResourceLocation{*root, *data, size};
}

bool PeFileView::ZeroesDosStubBlock() const {
  if (!dosStubBlock || pe32Plus || subsystem != 1) return false;
  for (const PeSectionHeader& s : sections) {
    if (s.name == "INIT") return true;
  }
  return false;
}

std::uint32_t ComputePeChecksum(const Bytes& image, std::uint32_t checksumOffset) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
    if (i >= checksumOffset && i < static_cast<std::size_t>(checksumOffset) + 4) continue;
    sum += GetU16(image, i);
  }
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  // A last odd byte is added once the words are folded, carry dropped.
  if (image.size() % 2 != 0) sum = (sum + image.back()) % 65536;
  return static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(image.size());
}

// Has to run after the other edits, since the sum covers the whole image apart from the checksum
// field.
bool FixPeChecksum(Bytes& image) {
  PeFileView view;
  std::string error;
  if (!view.Parse(image, error) || !Fits(image, view.checksumOffset, 4)) return false;
  PutU32(image, view.checksumOffset, ComputePeChecksum(image, view.checksumOffset));
  return true;
}
