// Version blocks read straight from the file. A PE file's block is its RT_VERSION resource
// (pe_version_resource.h); an ELF file's is the descriptor of its "NuvoVersion" note. Headers are
// outside input: every offset, size and count they give is checked against the file before it
// is used.
#include "platform/file_version_info.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/pe_headers.h"
#include "platform/pe_version_resource.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/image_bytes_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/open_for_reading_posix.h"
#include "platform/version_block.h"

namespace platform {
namespace {

using posix::CFileDescriptor;

constexpr std::uint64_t MAX_BLOCK_SIZE = MAX_VERSION_BLOCK_SIZE;
// Bounds the work on a region packed with tiny notes.
constexpr std::uint32_t MAX_NOTES_PER_REGION = 4096;
constexpr std::uint32_t NOTE_TYPE_VERSION = 1;
constexpr char NOTE_NAME[] = "NuvoVersion";  // with its NUL: 12 bytes

using CFileReader = posix::CImageBytes;

// A byte range of the file, counted from its start. FindNoteIn returns one only after checking
// that it lies inside its region.
struct Block {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// ---- ELF ----

struct Region {
  // Copied from the headers as they stand; FindNoteIn does the range check.
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t alignment;
};

// Rounds up to a multiple: 13 with alignment 4 gives 16 / 4 * 4 = 16, and 12 stays 12. The
// alignment must not be 0. Callers pass 32-bit sizes, so the sum cannot overflow.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Walks the notes of one region: a 12-byte header of three 32-bit fields, the padded name, then
// the padded descriptor. A size that points outside the region ends the walk without a result.
std::optional<Block> FindNoteIn(const CFileReader& file, const Region& region) {
  // Compared by subtraction, since offset + size could wrap around with values taken from a
  // header.
  if (region.offset > file.Size() || region.size > file.Size() - region.offset) {
    return std::nullopt;
  }
  const std::uint64_t alignment = region.alignment == 8 ? 8 : 4;
  const std::uint64_t end = region.offset + region.size;
  std::uint64_t pos = region.offset;
  // pos never passes end, so end - pos cannot wrap; fewer than 12 bytes left cannot hold a header.
  for (std::uint32_t n = 0; n < MAX_NOTES_PER_REGION && end - pos >= 12; ++n) {
    const auto nameSize = file.Get<std::uint32_t>(pos);
    const auto descSize = file.Get<std::uint32_t>(pos + 4);
    const auto type = file.Get<std::uint32_t>(pos + 8);
    if (!nameSize || !descSize || !type) return std::nullopt;
    const std::uint64_t name = pos + 12;
    // With 4-byte alignment, a note at 0x200 with a 12-byte name has its name at 0x20C and its
    // descriptor at 0x218.
    const std::uint64_t desc = name + AlignUp(*nameSize, alignment);
    // The first test must come first, as it keeps end - desc from wrapping.
    if (desc > end || *descSize > end - desc) return std::nullopt;
    if (*nameSize == sizeof NOTE_NAME && *type == NOTE_TYPE_VERSION) {
      char text[sizeof NOTE_NAME];
      if (file.ReadAt(name, text, sizeof text) && std::memcmp(text, NOTE_NAME, sizeof text) == 0) {
        // A matching note with an empty or oversized descriptor ends the search in this region;
        // the caller goes on with the next one.
        if (*descSize == 0 || *descSize > MAX_BLOCK_SIZE) return std::nullopt;
        return Block{desc, *descSize};
      }
    }
    const std::uint64_t next = desc + AlignUp(*descSize, alignment);
    // Tested after the match, so a matching last note is found even when its padding is cut off.
    if (next > end) return std::nullopt;
    pos = next;
  }
  return std::nullopt;
}

struct ElfLayout {
  bool is64;
  std::uint64_t tableOffset;
  std::uint16_t entrySize;
  std::uint16_t count;
};

// Note regions from the section headers (SHT_NOTE) or, failing those, the program headers
// (PT_NOTE).
std::vector<Region> NoteRegions(const CFileReader& file, bool is64, bool sections) {
  std::vector<Region> regions;
  // The header fields sit at different offsets in the 32-bit and 64-bit layouts. A 32-bit offset
  // is widened, and a failed read stays empty.
  const std::optional<std::uint64_t> tableOffset =
      is64 ? file.Get<std::uint64_t>(sections ? 0x28 : 0x20)
           : std::optional<std::uint64_t>(file.Get<std::uint32_t>(sections ? 0x20 : 0x1C));
  const auto entrySize = file.Get<std::uint16_t>(is64 ? (sections ? 0x3A : 0x36)
                                                      : (sections ? 0x2E : 0x2A));
  const auto count = file.Get<std::uint16_t>(is64 ? (sections ? 0x3C : 0x38)
                                                  : (sections ? 0x30 : 0x2C));
  if (!tableOffset || !entrySize || !count || *tableOffset == 0) return regions;
  // The sizes of the standard table entries. A shorter entry could not hold the fields read below;
  // a longer one is accepted and stepped over by its stated size.
  const std::uint16_t minimum = sections ? (is64 ? 0x40 : 0x28) : (is64 ? 0x38 : 0x20);
  if (*entrySize < minimum) return regions;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // With a table at 0x1000 and entries of 0x40 bytes, entry 3 starts at 0x10C0.
    const std::uint64_t entry = *tableOffset + std::uint64_t{i} * *entrySize;
    const auto type = file.Get<std::uint32_t>(entry + (sections ? 4 : 0));
    // An unreadable entry ends the table, but the regions found so far are kept.
    if (!type) break;
    if (*type != (sections ? 7u : 4u)) continue;  // SHT_NOTE / PT_NOTE
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> alignment;
    if (is64) {
      offset = file.Get<std::uint64_t>(entry + (sections ? 0x18 : 0x08));
      // For a program header this is the size in the file, not in memory, as the note is read from
      // the file.
      size = file.Get<std::uint64_t>(entry + (sections ? 0x20 : 0x20));
      alignment = file.Get<std::uint64_t>(entry + 0x30);
    } else {
      offset = file.Get<std::uint32_t>(entry + (sections ? 0x10 : 0x04));
      size = file.Get<std::uint32_t>(entry + (sections ? 0x14 : 0x10));
      alignment = file.Get<std::uint32_t>(entry + (sections ? 0x20 : 0x1C));
    }
    if (offset && size && alignment) regions.push_back({*offset, *size, *alignment});
  }
  return regions;
}

std::optional<Block> FindElfVersion(const CFileReader& file) {
  unsigned char ident[16];
  if (!file.ReadAt(0, ident, sizeof ident)) return std::nullopt;
  if (ident[4] != 1 && ident[4] != 2) return std::nullopt;  // ELFCLASS32 / ELFCLASS64
  if (ident[5] != 1) return std::nullopt;                   // little-endian only
  const bool is64 = ident[4] == 2;
  // The program headers are also tried when the sections do hold notes but none of them is the
  // wanted one.
  for (bool sections : {true, false}) {
    for (const Region& region : NoteRegions(file, is64, sections)) {
      if (auto block = FindNoteIn(file, region)) return block;
    }
  }
  return std::nullopt;
}

// ---- both ----

// The version block of the file at path, with its bytes read into data when given.
std::optional<Block> LocateBlock(const std::u16string& path, std::vector<unsigned char>* data) {
  std::string native;
  if (!posix::ToNativePath(path, native)) return std::nullopt;
  CFileDescriptor fd(posix::OpenRegularFileForReading(native));
  struct stat info {};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0) {
    SetLastErrorFromErrno(errno);
    return std::nullopt;
  }
  const CFileReader file(fd.Get(), static_cast<std::uint64_t>(info.st_size));
  // The ELF magic below is split into two literals because the escape \x7F would otherwise take
  // the E as another hex digit.
  unsigned char magic[4] = {};
  std::optional<Block> block;
  // The first bytes pick the format. An MZ file without a version block is not tried as ELF; both
  // cases end in the same error.
  if (file.ReadAt(0, magic, 2) && magic[0] == 'M' && magic[1] == 'Z') {
    if (const auto place = FindPeVersionBlock(file)) block = Block{place->offset, place->size};
  } else if (file.ReadAt(0, magic, 4) && std::memcmp(magic, "\x7F" "ELF", 4) == 0) {
    block = FindElfVersion(file);
  }
  if (!block) {
    SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND
    return std::nullopt;
  }
  if (data != nullptr) {
    data->resize(static_cast<std::size_t>(block->size));
    // The file can shrink after its size was taken, so this read may still fail.
    if (!file.ReadAt(block->offset, data->data(), data->size())) {
      SetLastError(ERROR_INVALID_DATA);
      return std::nullopt;
    }
  }
  return block;
}

}  // namespace

// Returns 0 for every failure; the last error tells the reason.
DWORD GetFileVersionInfoSize(const std::u16string& path) {
  const auto block = LocateBlock(path, nullptr);
  return block ? static_cast<DWORD>(block->size) : 0;
}

BOOL GetFileVersionInfo(const std::u16string& path, DWORD size, void* data) {
  if (data == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<unsigned char> bytes;
  if (!LocateBlock(path, &bytes)) return FALSE;
  // Copies the smaller of the two sizes: a 512-byte buffer gets the first 512 bytes of a 700-byte
  // block and the call succeeds. In a larger buffer the rest is left untouched.
  std::memcpy(data, bytes.data(), std::min<std::size_t>(size, bytes.size()));
  return TRUE;
}

// A non-null info is written in either case, and becomes null when nothing is found.
BOOL VerQueryFixedFileInfo(const void* data, DWORD size, const FixedFileInfo** info) {
  if (info == nullptr) return FALSE;
  *info = FindFixedFileInfo(data, size);
  return *info != nullptr ? TRUE : FALSE;
}

}  // namespace platform
