// The one way the Win32 backend opens a file for reading: regular files on disk only, so a
// folder, a pipe or a device name ("NUL", "COM1") planted at a path fails at once. Sharing lets
// others go on reading, writing, renaming and deleting, as an ordinary read does.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform::win32 {

enum class LinkRule { FOLLOW, REFUSE_LINK };

// A handle for reading (not inherited), or INVALID_HANDLE_VALUE with the last error set:
// ERROR_ACCESS_DENIED for a folder, a pipe or a device, ERROR_CANT_ACCESS_FILE when links are
// refused and the file is a reparse point (a symbolic link or a junction).
HANDLE OpenRegularFileForReading(const std::wstring& path, LinkRule links = LinkRule::FOLLOW);

// Whether an open handle is a regular file on disk (not a folder, pipe or device).
bool IsRegularFileHandle(HANDLE file);

// The final path of an open handle as the system resolves it now ("\\?\C:\..." form); empty
// with the last error set when it cannot be had.
std::wstring FinalPathOf(HANDLE handle);

}  // namespace platform::win32
