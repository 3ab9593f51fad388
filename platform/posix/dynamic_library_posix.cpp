// Run-time loading. Every file is checked before anything in it can run: the header decides
// which loader takes it, and a file no loader accepts is refused. Plain ELF shared objects are
// dlopen()ed by their canonical path (so that $ORIGIN in their run path finds their neighbours).
// Module images are dlopen()ed from a sealed copy of their embedded object
// (module_image_posix.cpp). A verified image (platform/verified_image.h) is loaded from its
// sealed copy only.
// Handles are our own numbers, never reused, kept in one process-wide table with a reference
// count per canonical path.
#include "platform/dynamic_library.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/module_image_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/open_for_reading_posix.h"
#include "platform/verified_image.h"

namespace platform {
namespace {

using posix::CFileDescriptor;

struct LoadedLibrary {
  std::string canonicalPath;
  std::u16string path;  // as given to the first load
  void* object = nullptr;
  unsigned references = 0;
  int imageFd = -1;  // a module image's extracted object, released after the last dlclose
  std::string imageLoadPath;
};

struct LibraryTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, LoadedLibrary> byHandle;
  std::map<std::string, std::uintptr_t> byPath;
  std::uintptr_t nextHandle = 0x10000;
};

LibraryTable& Table() {
  static LibraryTable* table = new LibraryTable;  // never destroyed: libraries outlive statics
  return *table;
}

thread_local std::string lastLoadError;

HMODULE Fail(DWORD code, const std::string& path, const std::string& reason) {
  lastLoadError = path + ": " + reason;
  SetLastError(code);
  return nullptr;
}

// strerror_r comes in a GNU (returns the text) and an XSI (fills the buffer) flavour.
[[maybe_unused]] std::string StrerrorResult(const char* text, const char*) { return text; }
[[maybe_unused]] std::string StrerrorResult(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}

std::string ErrnoText(int error) {
  char buffer[256] = {};
  return StrerrorResult(::strerror_r(error, buffer, sizeof buffer), buffer);
}

// The ELF identity of this process: a shared object must match it to be loadable.
struct ElfIdentity {
  unsigned char elfClass = 0;
  unsigned char data = 0;
  std::uint16_t machine = 0;
};

const ElfIdentity& HostIdentity() {
  static const ElfIdentity identity = [] {
    ElfIdentity host;
    CFileDescriptor self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    unsigned char header[EI_NIDENT + 4] = {};
    if (self.IsOpen() && ::pread(self.Get(), header, sizeof header, 0) == sizeof header) {
      host.elfClass = header[EI_CLASS];
      host.data = header[EI_DATA];
      std::memcpy(&host.machine, header + EI_NIDENT + 2, sizeof host.machine);  // e_machine
    }
    return host;
  }();
  return identity;
}

enum class ImageKind { ELF_OBJECT, MODULE_IMAGE, UNKNOWN };

// First bytes of the file: enough for the ELF header of either class and a PE's DOS header.
struct FileHead {
  unsigned char bytes[64] = {};
  std::size_t size = 0;
};

ImageKind Classify(const FileHead& head) {
  if (head.size >= SELFMAG && std::memcmp(head.bytes, ELFMAG, SELFMAG) == 0) {
    return ImageKind::ELF_OBJECT;
  }
  if (head.size >= 2 && head.bytes[0] == 'M' && head.bytes[1] == 'Z') return ImageKind::MODULE_IMAGE;
  return ImageKind::UNKNOWN;
}

struct LoadOutcome {
  void* object = nullptr;
  DWORD code = ERROR_SUCCESS;
  std::string reason;
  int imageFd = -1;
  std::string imageLoadPath;
};

LoadOutcome Refuse(DWORD code, std::string reason) {
  LoadOutcome outcome;
  outcome.code = code;
  outcome.reason = std::move(reason);
  return outcome;
}

LoadOutcome LoadElfObject(const std::string& canonicalPath, const FileHead& head) {
  const ElfIdentity& host = HostIdentity();
  if (head.size < EI_NIDENT + 4) return Refuse(ERROR_BAD_EXE_FORMAT, "truncated ELF header");
  if (head.bytes[EI_CLASS] != host.elfClass || head.bytes[EI_DATA] != host.data) {
    return Refuse(ERROR_BAD_EXE_FORMAT, "ELF class or byte order differs from this process");
  }
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::memcpy(&type, head.bytes + EI_NIDENT, sizeof type);
  std::memcpy(&machine, head.bytes + EI_NIDENT + 2, sizeof machine);
  if (type != ET_DYN) return Refuse(ERROR_BAD_EXE_FORMAT, "not an ELF shared object");
  if (machine != host.machine) {
    return Refuse(ERROR_BAD_EXE_FORMAT, "ELF machine differs from this process");
  }
  void* object = ::dlopen(canonicalPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (object == nullptr) {
    const char* text = ::dlerror();
    return Refuse(ERROR_MOD_NOT_FOUND, text != nullptr ? text : "dlopen failed");
  }
  LoadOutcome outcome;
  outcome.object = object;
  return outcome;
}

LoadOutcome LoadModuleImage(int imageFd) {
  posix::ExtractedObject extracted = posix::ExtractModuleImageObject(imageFd);
  if (extracted.fd < 0) return Refuse(extracted.code, "module image: " + extracted.reason);
  CFileDescriptor object(extracted.fd);
  FileHead head;
  const ssize_t got = ::pread(object.Get(), head.bytes, sizeof head.bytes, 0);
  head.size = got > 0 ? static_cast<std::size_t>(got) : 0;
  LoadOutcome outcome = LoadElfObject(extracted.loadPath, head);
  if (outcome.object == nullptr) {
    outcome.reason = "module image: " + outcome.reason;
    return outcome;
  }
  outcome.imageFd = object.Release();
  outcome.imageLoadPath = extracted.loadPath;
  return outcome;
}

FileHead ReadHead(int fd, DWORD& code, std::string& reason) {
  FileHead head;
  const ssize_t got = ::pread(fd, head.bytes, sizeof head.bytes, 0);
  if (got < 0) {
    code = ERROR_ACCESS_DENIED;
    reason = ErrnoText(errno);
    return head;
  }
  head.size = static_cast<std::size_t>(got);
  return head;
}

LoadOutcome LoadCheckedFile(const std::string& canonicalPath) {
  CFileDescriptor file(posix::OpenRegularFileForReading(canonicalPath));
  if (!file.IsOpen()) {
    const int error = errno;
    return Refuse(error == ENOENT ? ERROR_MOD_NOT_FOUND : ERROR_ACCESS_DENIED,
                  posix::OpenFailureText(error));
  }
  DWORD code = ERROR_SUCCESS;
  std::string reason;
  const FileHead head = ReadHead(file.Get(), code, reason);
  if (code != ERROR_SUCCESS) return Refuse(code, reason);
  switch (Classify(head)) {
    case ImageKind::ELF_OBJECT:
      return LoadElfObject(canonicalPath, head);
    case ImageKind::MODULE_IMAGE:
      return LoadModuleImage(file.Get());
    case ImageKind::UNKNOWN:
      break;
  }
  return Refuse(ERROR_BAD_EXE_FORMAT, "not an ELF shared object or module image");
}

// A plain object in a sealed copy is loaded through a descriptor of its own, held like a module
// image's extracted object, so that the copy's owner may close the copy at any time.
LoadOutcome LoadSealedElfObject(int copyFd, const FileHead& head) {
  CFileDescriptor object(::fcntl(copyFd, F_DUPFD_CLOEXEC, 0));
  if (!object.IsOpen()) return Refuse(ERROR_NOT_ENOUGH_MEMORY, ErrnoText(errno));
  const std::string loadPath = "/proc/self/fd/" + std::to_string(object.Get());
  LoadOutcome outcome = LoadElfObject(loadPath, head);
  if (outcome.object == nullptr) return outcome;
  outcome.imageFd = object.Release();
  outcome.imageLoadPath = loadPath;
  return outcome;
}

LoadOutcome LoadSealedCopy(int copyFd) {
  DWORD code = ERROR_SUCCESS;
  std::string reason;
  const FileHead head = ReadHead(copyFd, code, reason);
  if (code != ERROR_SUCCESS) return Refuse(code, reason);
  switch (Classify(head)) {
    case ImageKind::ELF_OBJECT:
      return LoadSealedElfObject(copyFd, head);
    case ImageKind::MODULE_IMAGE:
      return LoadModuleImage(copyFd);
    case ImageKind::UNKNOWN:
      break;
  }
  return Refuse(ERROR_BAD_EXE_FORMAT, "not an ELF shared object or module image");
}

// Canonical form of a full path; empty with the load error set when there is none.
std::string Canonical(const std::u16string& path, std::string& native) {
  if (!posix::ToNativePath(path, native)) {
    Fail(ERROR_INVALID_PARAMETER, "(path)", "empty, or holds a NUL character");
    return {};
  }
  if (native.front() != '/') {
    Fail(ERROR_INVALID_PARAMETER, native, "not a full path");
    return {};
  }
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (resolved == nullptr) {
    const int error = errno;
    Fail(error == ENOENT || error == ENOTDIR ? ERROR_MOD_NOT_FOUND : ERROR_ACCESS_DENIED, native,
         ErrnoText(error));
    return {};
  }
  std::string canonical = resolved;
  std::free(resolved);
  return canonical;
}

HMODULE ToHandle(std::uintptr_t key) { return reinterpret_cast<HMODULE>(key); }
std::uintptr_t ToKey(HMODULE module) { return reinterpret_cast<std::uintptr_t>(module); }

// Takes a reference on the library known by canonical, loading it with load when there is none.
template <typename Load>
HMODULE LoadByName(const std::string& canonical, const std::u16string& path,
                   const std::string& shownPath, Load load) {
  LibraryTable& table = Table();
  {
    std::lock_guard lock(table.mutex);
    auto found = table.byPath.find(canonical);
    if (found != table.byPath.end()) {
      ++table.byHandle[found->second].references;
      SetLastError(ERROR_SUCCESS);
      return ToHandle(found->second);
    }
  }
  // Loading runs the library's constructors, which may load libraries themselves: no lock here.
  LoadOutcome outcome = load();
  if (outcome.object == nullptr) return Fail(outcome.code, shownPath, outcome.reason);

  std::lock_guard lock(table.mutex);
  auto found = table.byPath.find(canonical);
  if (found != table.byPath.end()) {
    // Another thread loaded it meanwhile; the system counted our load too.
    ::dlclose(outcome.object);
    posix::ReleaseModuleImageObject(outcome.imageFd, outcome.imageLoadPath);
    ++table.byHandle[found->second].references;
    SetLastError(ERROR_SUCCESS);
    return ToHandle(found->second);
  }
  const std::uintptr_t key = table.nextHandle++;
  table.byHandle[key] =
      LoadedLibrary{canonical, path, outcome.object, 1, outcome.imageFd, outcome.imageLoadPath};
  table.byPath[canonical] = key;
  SetLastError(ERROR_SUCCESS);
  return ToHandle(key);
}

}  // namespace

HMODULE LoadLibraryEx(const std::u16string& path, DWORD) {
  // Dependencies resolve through the object's own run path ($ORIGIN), which is what the altered
  // search path asks for; the flag needs no further work.
  std::string native;
  const std::string canonical = Canonical(path, native);
  if (canonical.empty()) return nullptr;
  return LoadByName(canonical, path, native, [&] { return LoadCheckedFile(canonical); });
}

HMODULE LoadLibraryFromImage(const CVerifiedImage& image, DWORD) {
  std::string location;
  if (!posix::ToNativePath(image.Location(), location) || location.front() != '/') {
    return Fail(ERROR_INVALID_PARAMETER, "(image)", "the image has no location");
  }
  return LoadByName(location, image.Path(), location,
                    [&] { return LoadSealedCopy(image.Descriptor()); });
}

BOOL FreeLibrary(HMODULE module) {
  LibraryTable& table = Table();
  void* object = nullptr;
  int imageFd = -1;
  std::string imageLoadPath;
  {
    std::lock_guard lock(table.mutex);
    auto found = table.byHandle.find(ToKey(module));
    if (found == table.byHandle.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--found->second.references > 0) return TRUE;
    object = found->second.object;
    imageFd = found->second.imageFd;
    imageLoadPath = found->second.imageLoadPath;
    table.byPath.erase(found->second.canonicalPath);
    table.byHandle.erase(found);
  }
  ::dlclose(object);
  posix::ReleaseModuleImageObject(imageFd, imageLoadPath);
  return TRUE;
}

HMODULE GetModuleHandle(const std::u16string& path) {
  std::string native;
  const std::string canonical = Canonical(path, native);
  if (canonical.empty()) return nullptr;
  LibraryTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto found = table.byPath.find(canonical);
  if (found == table.byPath.end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return ToHandle(found->second);
}

std::u16string GetModuleFileName(HMODULE module) {
  LibraryTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto found = table.byHandle.find(ToKey(module));
  if (found == table.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  return found->second.path;
}

void* GetProcAddress(HMODULE module, const char* name) {
  // Export numbers (names below 0x10000) have no meaning for a shared object.
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  LibraryTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto found = table.byHandle.find(ToKey(module));
  if (found == table.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = ::dlsym(found->second.object, name);
  if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return symbol;
}

std::string GetLastLoadError() { return lastLoadError; }

}  // namespace platform
