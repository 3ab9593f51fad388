// Exports of the executable by number. An ELF executable has no export ordinals, so each number
// the worker asks for is a symbol of fixed name that the executable exports (it is linked with
// its symbols exported, CMake's ENABLE_EXPORTS):
//   1  "NuvoHostModuleCheck"  int32_t (const char16_t* path): approves a library before loading.
// The symbol is taken only from the executable itself: a library that happens to export the same
// name must not stand in for the host.
#include <dlfcn.h>
#include <link.h>

#include "platform/dynamic_library.h"
#include "platform/last_error.h"

namespace platform {
namespace {

const char* ExportName(unsigned ordinal) {
  switch (ordinal) {
    case 1:
      return "NuvoHostModuleCheck";
    default:
      return nullptr;
  }
}

// The executable's own entry in the dynamic linker's list of loaded objects.
link_map* ExecutableLinkMap(void* programHandle) {
  link_map* map = nullptr;
  if (::dlinfo(programHandle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

}  // namespace

void* GetExecutableExportByOrdinal(unsigned ordinal) {
  const char* name = ExportName(ordinal);
  if (name == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // The program's handle stays valid for the life of the process; dropping the reference at once
  // never unloads the executable.
  void* program = ::dlopen(nullptr, RTLD_NOW);
  if (program == nullptr) return nullptr;
  void* symbol = ::dlsym(program, name);
  link_map* executable = ExecutableLinkMap(program);
  ::dlclose(program);
  if (symbol == nullptr || executable == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  Dl_info info{};
  link_map* owner = nullptr;
  if (::dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      owner != executable) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return symbol;
}

}  // namespace platform
