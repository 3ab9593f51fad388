// Run-time loading on the system's own loader. Each file is opened first (held/regular-file
// rules of held_file_win32.h) and must start as a PE image; it stays held, shared for reading
// only, until LoadLibraryExW has mapped it, so the file checked is the file loaded.
// Handles are our own numbers, never reused, each standing for one loaded module with a count
// of the references taken through this seam; every reference is one system reference as well.
// The system reuses a module's address after an unload, and a stale handle must never free or
// reach the library that took its place.
#include "platform/dynamic_library.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/utf_codec.h"
#include "platform/verified_image.h"
#include "platform/win32/held_file_win32.h"

namespace platform {
namespace {

using SystemModule = ::HMODULE;

struct LoadedLibrary {
  SystemModule module = nullptr;
  std::u16string path;  // as given to the first load
  unsigned references = 0;
};

struct LibraryTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, LoadedLibrary> byHandle;
  std::map<SystemModule, std::uintptr_t> byModule;
  std::uintptr_t nextHandle = 0x10000;
};

LibraryTable& Table() {
  static LibraryTable* table = new LibraryTable;  // never destroyed: libraries outlive statics
  return *table;
}

thread_local std::string lastLoadError;

HMODULE Fail(DWORD code, const std::u16string& path, const std::string& reason) {
  lastLoadError = (path.empty() ? std::string("(path)") : utf::Utf16ToUtf8(path)) + ": " + reason;
  ::SetLastError(code);
  return nullptr;
}

HMODULE ToHandle(std::uintptr_t key) { return reinterpret_cast<HMODULE>(key); }
std::uintptr_t ToKey(HMODULE module) { return reinterpret_cast<std::uintptr_t>(module); }

// Registers one system reference of module under a handle: the library's handle when it is in
// the table already, a new one otherwise.
HMODULE Register(SystemModule module, const std::u16string& path) {
  LibraryTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto found = table.byModule.find(module);
  if (found != table.byModule.end()) {
    ++table.byHandle[found->second].references;
    ::SetLastError(ERROR_SUCCESS);
    return ToHandle(found->second);
  }
  const std::uintptr_t key = table.nextHandle++;
  table.byHandle[key] = LoadedLibrary{module, path, 1};
  table.byModule[module] = key;
  ::SetLastError(ERROR_SUCCESS);
  return ToHandle(key);
}

// Opens the file at openPath, checks that it starts as a PE image, and loads it by its final
// path (links resolved, as on the other systems) while it is held. shownPath names it in the
// error text; path is what GetModuleFileName gives.
HMODULE LoadHeld(const std::u16string& openPath, const std::u16string& shownPath,
                 const std::u16string& path, DWORD flags) {
  win32::CHeldFile file = win32::CHeldFile::Open(openPath);
  if (!file.IsOpen()) {
    const DWORD code = file.Error() == ERROR_FILE_NOT_FOUND || file.Error() == ERROR_PATH_NOT_FOUND
                           ? ERROR_MOD_NOT_FOUND
                           : file.Error();
    return Fail(code, shownPath, file.Reason());
  }
  char magic[2] = {};
  if (!file.ReadAt(0, magic, sizeof magic) || magic[0] != 'M' || magic[1] != 'Z') {
    return Fail(ERROR_BAD_EXE_FORMAT, shownPath, "not a PE image");
  }
  // A file system that cannot name the file's final path leaves the path as given.
  std::u16string loadPath = file.FinalPath();
  if (loadPath.empty()) loadPath = openPath;
  // The library's DllMain may load libraries itself: no lock of ours is held here.
  SystemModule module = ::LoadLibraryExW(win32::WidePath(loadPath), nullptr, flags);
  if (module == nullptr) {
    const DWORD code = ::GetLastError();
    return Fail(code, shownPath, win32::SystemErrorText(code));
  }
  return Register(module, path);
}

}  // namespace

HMODULE LoadLibraryEx(const std::u16string& path, DWORD flags) {
  if (path.empty() || path.find(u'\0') != std::u16string::npos) {
    return Fail(ERROR_INVALID_PARAMETER, {}, "empty, or holds a NUL character");
  }
  if (!win32::IsFullPath(path)) return Fail(ERROR_INVALID_PARAMETER, path, "not a full path");
  return LoadHeld(path, path, path, flags);
}

HMODULE LoadLibraryFromImage(const CVerifiedImage& image, DWORD flags) {
  // The image holds its file, so its location names that file until the image goes.
  if (image.Location().empty() || !win32::IsFullPath(image.Location())) {
    return Fail(ERROR_INVALID_PARAMETER, {}, "the image has no location");
  }
  return LoadHeld(image.CopyPath(), image.Location(), image.Path(), flags);
}

BOOL FreeLibrary(HMODULE module) {
  LibraryTable& table = Table();
  SystemModule system = nullptr;
  {
    std::lock_guard lock(table.mutex);
    auto found = table.byHandle.find(ToKey(module));
    if (found == table.byHandle.end()) {
      ::SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    system = found->second.module;
    if (--found->second.references == 0) {
      table.byModule.erase(system);
      table.byHandle.erase(found);
    }
  }
  ::FreeLibrary(system);
  return TRUE;
}

HMODULE GetModuleHandle(const std::u16string& path) {
  // Libraries are loaded by their files' final paths, so that is the name to look for.
  if (path.empty() || path.find(u'\0') != std::u16string::npos) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const win32::CHeldFile file = win32::CHeldFile::Open(path);
  if (!file.IsOpen()) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::u16string finalPath = file.FinalPath();
  if (finalPath.empty()) finalPath = path;
  SystemModule system = ::GetModuleHandleW(win32::WidePath(finalPath));
  LibraryTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto found = system != nullptr ? table.byModule.find(system) : table.byModule.end();
  if (found == table.byModule.end()) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return ToHandle(found->second);
}

std::u16string GetModuleFileName(HMODULE module) {
  LibraryTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto found = table.byHandle.find(ToKey(module));
  if (found == table.byHandle.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  return found->second.path;
}

void* GetProcAddress(HMODULE module, const char* name) {
  LibraryTable& table = Table();
  // Held while the address is looked up, so that no FreeLibrary unloads the module meanwhile.
  std::lock_guard lock(table.mutex);
  auto found = table.byHandle.find(ToKey(module));
  if (found == table.byHandle.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Names below 0x10000 are export numbers (MAKEINTRESOURCEA), which the system looks up itself.
  FARPROC symbol = ::GetProcAddress(found->second.module, name);
  if (symbol == nullptr) ::SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<void*>(symbol);
}

std::string GetLastLoadError() { return lastLoadError; }

}  // namespace platform
