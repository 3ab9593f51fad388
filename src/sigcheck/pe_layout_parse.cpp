/*
 * Reads the DOS header, PE signature, file header and optional header in that order, each step
 * taking its offset from the one before, and records in a PeLayout the file offsets and values
 * that the digest and signature code need. HeaderFacts carries what only the later parse steps
 * use. Section headers are read just when there is a resource directory to locate or a driver
 * image to examine. Every step returns false on failure, and the layout is then only partly
 * filled.
 */
#include "sigcheck/pe_layout_parse.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "sigcheck/image_read.h"
#include "sigcheck/resource_signature.h"

namespace {

constexpr std::uint16_t DOS_MAGIC = 0x5A4D;
constexpr std::uint16_t PE32_MAGIC = 0x10B;
constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr std::uint32_t SECTION_HEADER_SIZE = 40;
constexpr std::uint16_t SUBSYSTEM_NATIVE = 1;

// Offsets count from the start of the optional header. The minimum is the end of the 8-byte
// resource entry (112 + 8 = 120 for PE32), so that entry is present once the size check passes.
// The maximum caps the read so that it fits the 240-byte buffer in ReadOptionalHeader.
struct OptionalHeaderShape {
  std::uint32_t minimum;
  std::uint32_t maximum;
  std::uint32_t resourceEntry;
  std::uint32_t securityEntry;
};

constexpr OptionalHeaderShape PE32_SHAPE{120, 224, 112, 128};
constexpr OptionalHeaderShape PE32_PLUS_SHAPE{136, 240, 128, 144};

struct HeaderFacts {
  std::uint32_t optionalHeaderOffset = 0;
  std::uint16_t numberOfSections = 0;
  std::uint16_t sizeOfOptionalHeader = 0;
  std::uint32_t resourceRva = 0;
  std::uint32_t resourceSize = 0;
};

bool ReadDosAndPeSignature(CHeaderWindow& window, PeLayout& layout, HeaderFacts& facts) {
  std::uint8_t dos[64];
  if (!window.Read(dos, sizeof(dos), 0)) return false;
  // Taken as signed, so an offset of 0x80000000 or more comes out negative and is refused. The
  // 32-bit sums built on lfanew therefore cannot wrap.
  const auto lfanew = static_cast<std::int32_t>(LoadU32(dos + 60));
  if (LoadU16(dos) != DOS_MAGIC || lfanew <= 0) {
    IMAGE_APP_ERROR(1, u"不是一个有效的PE文件");
    return false;
  }
  std::uint8_t signature[4];
  if (!window.Read(signature, sizeof(signature), static_cast<std::uint32_t>(lfanew))) return false;
  if (std::memcmp(signature, "PE\0\0", 4) != 0) {
    IMAGE_APP_ERROR(1, u"不是一个有效的PE文件");
    return false;
  }
  // When the PE header starts earlier than this, the block is not looked for and
  // dosStubBlockOffset keeps the 0 set by ParsePeLayout.
  if (lfanew >= 272) {
    std::uint8_t block[DOS_STUB_BLOCK_SIZE];
    if (!window.Read(block, sizeof(block), DOS_STUB_BLOCK_OFFSET)) return false;
    if (LoadU32(block) == DOS_STUB_BLOCK_MAGIC) layout.dosStubBlockOffset = DOS_STUB_BLOCK_OFFSET;
  }
  std::uint8_t fileHeader[20];
  const std::uint64_t fileHeaderOffset = static_cast<std::uint64_t>(lfanew) + 4;
  if (!window.Read(fileHeader, sizeof(fileHeader), fileHeaderOffset)) return false;
  facts.numberOfSections = LoadU16(fileHeader + 2);
  facts.sizeOfOptionalHeader = LoadU16(fileHeader + 16);
  // Skips the 4 signature bytes and the 20-byte file header. With lfanew 128, the optional header
  // starts at 152 and its checksum field is at 216.
  facts.optionalHeaderOffset = static_cast<std::uint32_t>(lfanew) + 24;
  return true;
}

bool ReadOptionalHeader(CHeaderWindow& window, PeLayout& layout, HeaderFacts& facts) {
  std::uint8_t magicBytes[2];
  if (!window.Read(magicBytes, sizeof(magicBytes), facts.optionalHeaderOffset)) return false;
  const std::uint16_t magic = LoadU16(magicBytes);
  if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) {
    IMAGE_APP_ERROR(1, u"不支持的PE文件格式");
    return false;
  }
  layout.isPe32Plus = magic == PE32_PLUS_MAGIC ? 1 : 0;
  const OptionalHeaderShape& shape = layout.isPe32Plus ? PE32_PLUS_SHAPE : PE32_SHAPE;
  if (facts.sizeOfOptionalHeader < shape.minimum) {
    IMAGE_APP_ERROR(1, u"PE文件目录不足");
    return false;
  }
  // A header too short to reach the security entry leaves its fields zero: no certificate table.
  std::uint8_t header[240] = {};
  const std::uint32_t length = std::min<std::uint32_t>(facts.sizeOfOptionalHeader, shape.maximum);
  if (!window.Read(header, length, facts.optionalHeaderOffset)) return false;
  layout.checksumOffset = facts.optionalHeaderOffset + 64;
  layout.securityEntryOffset = facts.optionalHeaderOffset + shape.securityEntry;
  layout.securitySizeOffset = layout.securityEntryOffset + 4;
  layout.storedChecksum = LoadU32(header + 64);
  layout.isNative = LoadU16(header + 68) == SUBSYSTEM_NATIVE ? 1 : 0;
  facts.resourceRva = LoadU32(header + shape.resourceEntry);
  facts.resourceSize = LoadU32(header + shape.resourceEntry + 4);
  layout.certTableOffset = LoadU32(header + shape.securityEntry);
  layout.certTableSize = LoadU32(header + shape.securityEntry + 4);
  // Uses the declared size, not the capped read length, because the section headers follow the
  // whole declared header.
  layout.headersEnd = facts.optionalHeaderOffset + facts.sizeOfOptionalHeader;
  return true;
}

// Expects headersEnd to be the end of the optional header and moves it past the section headers
// once they are read, so it must run at most once per layout. Headers beyond MAX_SECTION_HEADERS
// are ignored; with no sections the vector is empty and nothing is read.
bool ReadSectionHeaders(CHeaderWindow& window, PeLayout& layout, const HeaderFacts& facts,
                        std::vector<std::uint8_t>& sections) {
  const std::uint32_t count = std::min<std::uint32_t>(facts.numberOfSections, MAX_SECTION_HEADERS);
  try {
    sections.assign(static_cast<std::size_t>(count) * SECTION_HEADER_SIZE, 0);
  } catch (const std::bad_alloc&) {
    ReportImageOutOfMemory(__LINE__);
    return false;
  }
  if (count > 0 && !window.Read(sections.data(), static_cast<std::uint32_t>(sections.size()),
                                layout.headersEnd)) {
    return false;
  }
  layout.headersEnd += static_cast<std::uint32_t>(sections.size());
  return true;
}

// Comparing five bytes includes the terminating zero, so a section named INIT matches but INITDATA
// does not.
bool HasInitSection(const std::vector<std::uint8_t>& sections) {
  for (std::size_t at = 0; at + SECTION_HEADER_SIZE <= sections.size(); at += SECTION_HEADER_SIZE) {
    if (std::memcmp(sections.data() + at, "INIT\0", 5) == 0) return true;
  }
  return false;
}

}  // namespace

bool ParsePeLayout(IImageFile& file, PeLayout& layout) {
  // Zero stands for "not present" in the fields that later code tests, such as resourceDirOffset
  // and certTableOffset, so the early returns below need no cleanup.
  std::memset(&layout, 0, sizeof(layout));
  std::uint64_t fileSize = 0;
  if (!GetImageFileSize(file, fileSize)) return false;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[HEADER_WINDOW_SIZE]);
  if (!buffer) {
    ReportImageOutOfMemory(__LINE__);
    return false;
  }
  CHeaderWindow window(file, fileSize, std::move(buffer));
  HeaderFacts facts;
  if (!ReadDosAndPeSignature(window, layout, facts)) return false;
  if (!ReadOptionalHeader(window, layout, facts)) return false;
  const bool driverCase = layout.dosStubBlockOffset == DOS_STUB_BLOCK_OFFSET && !layout.isPe32Plus &&
                          layout.isNative;
  // Without a resource directory or the driver case nothing needs the section headers. They stay
  // unread, and headersEnd remains the end of the optional header.
  if (facts.resourceRva == 0 && !driverCase) return true;
  std::vector<std::uint8_t> sections;
  if (!ReadSectionHeaders(window, layout, facts, sections)) return false;
  if (driverCase) layout.hasInitSection = HasInitSection(sections) ? 1 : 0;
  if (facts.resourceRva == 0) return true;
  // Comes last because turning an RVA into a file offset needs the section headers. An image
  // without the signature still yields true here.
  return FindResourceSignature(window, sections, facts.resourceRva, facts.resourceSize, layout);
}
