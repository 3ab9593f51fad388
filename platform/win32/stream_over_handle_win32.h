// A C library stream that owns a handle CreateFileW opened. Shared by the Win32 backend files.
#pragma once

#include <cstdio>

#include "platform/types.h"

namespace platform::win32 {

// descriptorFlags are the _O_ access flags (_O_RDONLY, _O_WRONLY | _O_APPEND, ...); mode is the
// fopen mode. The handle belongs to the stream from then on, and is closed on failure (nullptr).
std::FILE* StreamOverHandle(HANDLE handle, int descriptorFlags, const char* mode);

}  // namespace platform::win32
