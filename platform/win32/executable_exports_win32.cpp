// Exports of the executable by number, as the executable's export table gives them (its .def
// file). Only an address inside the executable's own image counts: an export forwarded to a
// library must not stand in for the host.
#include <cstdint>

#include "platform/dynamic_library.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The executable's mapped image: its headers were checked by the loader that mapped it.
bool InsideExecutable(::HMODULE executable, const void* address) {
  const auto base = reinterpret_cast<std::uintptr_t>(executable);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(executable);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  return at >= base && at - base < nt->OptionalHeader.SizeOfImage;
}

}  // namespace

void* GetExecutableExportByOrdinal(unsigned ordinal) {
  ::HMODULE executable = ::GetModuleHandleW(nullptr);
  if (executable == nullptr || ordinal == 0 || ordinal > 0xFFFF) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC symbol = ::GetProcAddress(executable, MAKEINTRESOURCEA(ordinal));
  if (symbol == nullptr || !InsideExecutable(executable, reinterpret_cast<const void*>(symbol))) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<void*>(symbol);
}

}  // namespace platform
