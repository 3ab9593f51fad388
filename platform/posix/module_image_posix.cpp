// Module images. The PE headers are outside input: every offset and size is checked against
// the file (in 64-bit arithmetic) before it is used. The embedded object is copied into a
// memfd that is sealed before the dynamic loader sees it, so what was checked is what runs.
#include "platform/posix/module_image_posix.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pe_headers.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/image_bytes_posix.h"

namespace platform::posix {
namespace {

constexpr std::uint32_t MAX_SECTIONS = 96;
constexpr std::uint64_t MAX_OBJECT_SIZE = std::uint64_t{1} << 30;
constexpr char ELFSO_NAME[8] = {'.', 'e', 'l', 'f', 's', 'o', 0, 0};

ExtractedObject Refuse(std::string reason) {
  ExtractedObject result;
  result.code = ERROR_BAD_EXE_FORMAT;
  result.reason = std::move(reason);
  return result;
}

bool ReadAt(int fd, std::uint64_t fileSize, std::uint64_t offset, void* out, std::size_t length) {
  return posix::ReadExactAt(fd, fileSize, offset, out, length);
}

struct ObjectRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The ".elfso" section's object, or the reason there is none.
std::optional<ObjectRange> FindObject(int fd, std::uint64_t fileSize, std::string& reason) {
  const CImageBytes file(fd, fileSize);
  const std::optional<PeFileHeader> header = ReadPeFileHeader(file, reason);
  if (!header) return std::nullopt;
  if (!header->optionalMagic) { reason = "truncated PE header"; return std::nullopt; }
  if (header->machine != PE_MACHINE_I386 || *header->optionalMagic != PE_OPTIONAL_MAGIC_PE32) {
    reason = "not a PE32 image for i386";
    return std::nullopt;
  }
  if (header->sectionCount == 0 || header->sectionCount > MAX_SECTIONS) {
    reason = "impossible section count";
    return std::nullopt;
  }
  const auto sections = ReadPeSections(file, *header, reason);
  if (!sections) return std::nullopt;
  std::optional<ObjectRange> found;
  for (const PeSection& section : *sections) {
    if (std::memcmp(section.name, ELFSO_NAME, sizeof ELFSO_NAME) != 0) continue;
    if (found) { reason = "more than one .elfso section"; return std::nullopt; }
    if (section.virtualSize == 0 || section.virtualSize > section.rawSize) {
      reason = ".elfso sizes are inconsistent";
      return std::nullopt;
    }
    if (section.rawPointer > fileSize || section.rawSize > fileSize - section.rawPointer) {
      reason = ".elfso lies outside the file";
      return std::nullopt;
    }
    found = ObjectRange{section.rawPointer, section.virtualSize};
  }
  if (!found) reason = "no .elfso section";
  return found;
}

// The object's ELF header and program headers lie inside it, and so does every loadable
// segment's file part: a cut or overwritten object is refused before the dynamic loader maps it.
template <typename Ehdr, typename Phdr>
bool ElfLayoutFits(int fd, std::uint64_t size, std::string& reason) {
  Ehdr header{};
  if (!ReadAt(fd, size, 0, &header, sizeof header)) { reason = "embedded ELF header cut short"; return false; }
  if (header.e_type != ET_DYN) { reason = "embedded object is not an ELF shared object"; return false; }
  if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 || header.e_phoff > size ||
      std::uint64_t{header.e_phnum} * sizeof(Phdr) > size - header.e_phoff) {
    reason = "embedded ELF program headers are damaged";
    return false;
  }
  if (header.e_shnum != 0 && (header.e_shoff > size ||
      std::uint64_t{header.e_shnum} * header.e_shentsize > size - header.e_shoff)) {
    reason = "embedded ELF section headers lie outside the object";
    return false;
  }
  for (std::uint32_t i = 0; i < header.e_phnum; ++i) {
    Phdr segment{};
    if (!ReadAt(fd, size, header.e_phoff + std::uint64_t{i} * sizeof(Phdr), &segment, sizeof segment)) {
      reason = "embedded ELF program headers are damaged";
      return false;
    }
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
      reason = "embedded ELF segment lies outside the object";
      return false;
    }
  }
  return true;
}

bool EmbeddedObjectIsWhole(int fd, std::uint64_t size, std::string& reason) {
  unsigned char ident[EI_NIDENT] = {};
  if (!ReadAt(fd, size, 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    reason = "the .elfso section holds no ELF object";
    return false;
  }
  if (ident[EI_CLASS] == ELFCLASS64) return ElfLayoutFits<Elf64_Ehdr, Elf64_Phdr>(fd, size, reason);
  if (ident[EI_CLASS] == ELFCLASS32) return ElfLayoutFits<Elf32_Ehdr, Elf32_Phdr>(fd, size, reason);
  reason = "embedded ELF object of unknown class";
  return false;
}

bool CopyRange(int from, int to, ObjectRange range) {
  off_t offset = static_cast<off_t>(range.offset);
  std::uint64_t left = range.size;
  while (left > 0) {
    const ssize_t sent = ::sendfile(to, from, &offset, static_cast<std::size_t>(left));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    left -= static_cast<std::uint64_t>(sent);
  }
  return true;
}

}  // namespace

ExtractedObject ExtractModuleImageObject(int imageFd) {
  struct stat info {};
  if (::fstat(imageFd, &info) != 0 || info.st_size < 0x40) return Refuse("truncated DOS header");
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  std::string reason;
  const std::optional<ObjectRange> range = FindObject(imageFd, fileSize, reason);
  if (!range) return Refuse(reason);
  if (range->size > MAX_OBJECT_SIZE) return Refuse("embedded object too large");

  CFileDescriptor object(::memfd_create("nuvo-module-image", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!object.IsOpen()) {
    ExtractedObject failed;
    failed.code = ERROR_NOT_ENOUGH_MEMORY;
    failed.reason = std::string("memfd_create: ") + std::strerror(errno);
    return failed;
  }
  if (!CopyRange(imageFd, object.Get(), *range)) return Refuse("cannot read the embedded object");
  if (::fcntl(object.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ExtractedObject failed;
    failed.code = ERROR_ACCESS_DENIED;
    failed.reason = std::string("cannot seal the embedded object: ") + std::strerror(errno);
    return failed;
  }
  if (!EmbeddedObjectIsWhole(object.Get(), range->size, reason)) return Refuse(reason);

  ExtractedObject result;
  result.fd = object.Release();
  result.loadPath = "/proc/self/fd/" + std::to_string(result.fd);
  return result;
}

void ReleaseModuleImageObject(int fd, const std::string& loadPath) {
  if (fd < 0) return;
  // The dynamic loader knows objects by name: while it still holds this one, its fd number must
  // not be reused for another image, or a later load of that name would find this object.
  void* still = ::dlopen(loadPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (still != nullptr) {
    ::dlclose(still);
    return;  // pinned for the life of the process, like the object itself
  }
  ::close(fd);
}

}  // namespace platform::posix
