// The stamp is the COFF header's TimeDateStamp: read from a file through the shared PE header
// reader, or from the mapped headers of a loaded module.
#include "platform/link_timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pe_headers.h"
#include "platform/win32/held_file_win32.h"

#include "platform/win32/windows_api.h"
#include <psapi.h>

namespace platform {
namespace {

// A module's mapped headers; the loader checked them, the offsets are checked against the
// module's size all the same.
std::optional<DWORD> MappedStamp(::HMODULE module) {
  MODULEINFO info{};
  if (!::K32GetModuleInformation(::GetCurrentProcess(), module, &info, sizeof info)) {
    return std::nullopt;
  }
  const auto* base = static_cast<const unsigned char*>(info.lpBaseOfDll);
  const std::uint64_t size = info.SizeOfImage;
  if (base == nullptr || size < sizeof(IMAGE_DOS_HEADER)) return std::nullopt;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) return std::nullopt;
  const std::uint64_t at = static_cast<std::uint64_t>(dos->e_lfanew);
  if (at + 4 + sizeof(IMAGE_FILE_HEADER) > size) return std::nullopt;
  if (*reinterpret_cast<const DWORD*>(base + at) != IMAGE_NT_SIGNATURE) return std::nullopt;
  return reinterpret_cast<const IMAGE_FILE_HEADER*>(base + at + 4)->TimeDateStamp;
}

// The modules loaded in this process now.
std::vector<::HMODULE> LoadedModules() {
  std::vector<::HMODULE> modules(256);
  for (;;) {
    DWORD needed = 0;
    const DWORD capacity = static_cast<DWORD>(modules.size() * sizeof(::HMODULE));
    if (!::K32EnumProcessModules(::GetCurrentProcess(), modules.data(), capacity, &needed)) {
      return {};
    }
    if (needed <= capacity) {
      modules.resize(needed / sizeof(::HMODULE));
      return modules;
    }
    modules.resize(needed / sizeof(::HMODULE) + 16);
  }
}

std::u16string BaseName(::HMODULE module) {
  wchar_t name[1024] = {};
  const DWORD length = ::K32GetModuleBaseNameW(::GetCurrentProcess(), module, name, 1024);
  return std::u16string(reinterpret_cast<const char16_t*>(name), length);
}

}  // namespace

BOOL ReadLinkTimeStamp(const std::u16string& path, DWORD& stamp) {
  win32::CHeldFile file = win32::CHeldFile::Open(path);
  if (!file.IsOpen()) return FALSE;  // the last error is set
  const win32::CHeldFileBytes bytes(file);
  std::string reason;
  char magic[2] = {};
  std::optional<PeFileHeader> header;
  if (bytes.ReadAt(0, magic, sizeof magic) && magic[0] == 'M' && magic[1] == 'Z') {
    header = ReadPeFileHeader(bytes, reason);
  }
  if (!header) {
    ::SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  stamp = header->timeDateStamp;
  return TRUE;
}

BOOL GetLoadedLibraryLinkTimeStamp(const std::u16string& fileName, DWORD& stamp) {
  // Each module is held by a reference of its own while it is read, so that an unload on
  // another thread cannot take its headers away; one unloaded meanwhile is passed over.
  std::optional<DWORD> found;
  for (::HMODULE listed : LoadedModules()) {
    ::HMODULE held = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<const wchar_t*>(listed), &held)) {
      continue;
    }
    if (held == listed && BaseName(held) == fileName) found = MappedStamp(held);
    ::FreeLibrary(held);
    if (found) break;
  }
  if (!found) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  stamp = *found;
  return TRUE;
}

}  // namespace platform
