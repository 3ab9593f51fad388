// Loading libraries at run time. A library file is a plain shared object or a module image (a
// PE file that carries a shared object). Any thread.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

class CVerifiedImage;
struct HMODULE__;
using HMODULE = HMODULE__*;

constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;

// Loads the library at path (a full path) and adds a reference; loading a library that is loaded
// already returns the same handle. nullptr on failure, with the reason in GetLastError() and
// GetLastLoadError().
NUVO_PLATFORM_API HMODULE LoadLibraryEx(const std::u16string& path, DWORD flags);

// Loads the sealed copy held by image (what its checks read), never the file on disk again. The
// library is known by the image's location, and GetModuleFileName gives the image's path; when a
// library of that location is loaded already, it gets the reference, as with LoadLibraryEx.
NUVO_PLATFORM_API HMODULE LoadLibraryFromImage(const CVerifiedImage& image, DWORD flags);

// Drops one reference; the library is unloaded with the last.
NUVO_PLATFORM_API BOOL FreeLibrary(HMODULE module);

// The handle of a library that is loaded already, by its full path; nullptr when it is not.
NUVO_PLATFORM_API HMODULE GetModuleHandle(const std::u16string& path);

// The full path the library was loaded from; empty for an unknown handle.
NUVO_PLATFORM_API std::u16string GetModuleFileName(HMODULE module);

// An exported symbol by name; nullptr when absent.
NUVO_PLATFORM_API void* GetProcAddress(HMODULE module, const char* name);

// An export of the process's executable file by its number; nullptr when the executable has no
// such export. Only the executable itself is searched, never a library loaded into it.
NUVO_PLATFORM_API void* GetExecutableExportByOrdinal(unsigned ordinal);

// Text of the last failed load on the calling thread.
NUVO_PLATFORM_API std::string GetLastLoadError();

}  // namespace platform
