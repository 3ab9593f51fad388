// PE files keep the stamp in the COFF header; our ELF libraries keep it in the "NuvoLinkTime"
// note. Files are read with bounds checked at every step: they are outside input.
#include "platform/link_timestamp.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/link_timestamp_note.h"
#include "platform/pe_headers.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/image_bytes_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/open_for_reading_posix.h"

namespace platform {
namespace {

using posix::CFileDescriptor;

constexpr std::size_t MAX_NOTE_SEGMENT = 1 << 20;

template <class T>
T Load(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

std::size_t AlignUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Walks the notes of one note segment for the link-time note.
bool FindStampInNotes(const unsigned char* data, std::size_t size, std::size_t alignment,
                      DWORD& stamp) {
  if (alignment != 8) alignment = 4;
  std::size_t at = 0;
  while (size - at >= 12) {
    const auto nameSize = Load<std::uint32_t>(data + at);
    const auto descriptorSize = Load<std::uint32_t>(data + at + 4);
    const auto type = Load<std::uint32_t>(data + at + 8);
    at += 12;
    const std::size_t nameSpan = AlignUp(nameSize, alignment);
    if (nameSpan > size - at) return false;
    const std::string_view name(reinterpret_cast<const char*>(data + at), nameSize);
    at += nameSpan;
    const std::size_t descriptorSpan = AlignUp(descriptorSize, alignment);
    if (descriptorSpan > size - at) return false;
    if (type == LINK_TIMESTAMP_NOTE_TYPE && descriptorSize == 4 &&
        name == std::string_view(LINK_TIMESTAMP_NOTE_NAME,
                                 sizeof LINK_TIMESTAMP_NOTE_NAME)) {
      stamp = Load<std::uint32_t>(data + at);
      return true;
    }
    at += descriptorSpan;
  }
  return false;
}

bool ReadPeStamp(const posix::CImageBytes& file, DWORD& stamp) {
  std::string reason;
  const std::optional<PeFileHeader> header = ReadPeFileHeader(file, reason);
  if (!header) return false;
  stamp = header->timeDateStamp;
  return true;
}

template <class Ehdr, class Phdr>
bool ReadElfStamp(const posix::CImageBytes& file, DWORD& stamp) {
  Ehdr header;
  if (!file.ReadAt(0, &header, sizeof header)) return false;
  if (header.e_phentsize != sizeof(Phdr)) return false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Phdr program;
    if (!file.ReadAt(header.e_phoff + static_cast<std::uint64_t>(i) * sizeof(Phdr), &program,
                     sizeof program)) {
      return false;
    }
    if (program.p_type != PT_NOTE || program.p_filesz > MAX_NOTE_SEGMENT) continue;
    std::vector<unsigned char> notes(program.p_filesz);
    if (!file.ReadAt(program.p_offset, notes.data(), notes.size())) return false;
    if (FindStampInNotes(notes.data(), notes.size(), program.p_align, stamp)) return true;
  }
  return false;
}

struct LoadedSearch {
  std::string fileName;
  bool found = false;
  DWORD stamp = 0;
};

int VisitLoadedObject(dl_phdr_info* info, std::size_t, void* data) {
  auto& search = *static_cast<LoadedSearch*>(data);
  if (info->dlpi_name == nullptr) return 0;
  const std::string_view path(info->dlpi_name);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name != search.fileName) return 0;
  for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
    const auto& program = info->dlpi_phdr[i];
    if (program.p_type != PT_NOTE) continue;
    const auto* notes = reinterpret_cast<const unsigned char*>(info->dlpi_addr + program.p_vaddr);
    if (FindStampInNotes(notes, program.p_memsz, program.p_align, search.stamp)) {
      search.found = true;
      return 1;
    }
  }
  return 0;
}

}  // namespace

BOOL ReadLinkTimeStamp(const std::u16string& path, DWORD& stamp) {
  std::string native;
  if (!posix::ToNativePath(path, native)) return FALSE;
  CFileDescriptor file(posix::OpenRegularFileForReading(native));
  if (!file.IsOpen()) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  const posix::CImageBytes bytes(file.Get(), static_cast<std::uint64_t>(info.st_size));
  unsigned char magic[EI_NIDENT] = {};
  if (!bytes.ReadAt(0, magic, sizeof magic)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  bool found = false;
  if (magic[0] == 'M' && magic[1] == 'Z') {
    found = ReadPeStamp(bytes, stamp);
  } else if (std::memcmp(magic, ELFMAG, SELFMAG) == 0 && magic[EI_DATA] == ELFDATA2LSB) {
    found = magic[EI_CLASS] == ELFCLASS64 ? ReadElfStamp<Elf64_Ehdr, Elf64_Phdr>(bytes, stamp)
                                          : ReadElfStamp<Elf32_Ehdr, Elf32_Phdr>(bytes, stamp);
  }
  if (!found) SetLastError(ERROR_BAD_EXE_FORMAT);
  return found ? TRUE : FALSE;
}

BOOL GetLoadedLibraryLinkTimeStamp(const std::u16string& fileName, DWORD& stamp) {
  LoadedSearch search;
  if (!posix::ToNativePath(fileName, search.fileName)) return FALSE;
  ::dl_iterate_phdr(VisitLoadedObject, &search);
  if (!search.found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  stamp = search.stamp;
  return TRUE;
}

}  // namespace platform
