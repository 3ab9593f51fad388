// Files and folders. Paths are full paths in UTF-16. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

NUVO_PLATFORM_API BOOL PathFileExists(const std::u16string& path);
NUVO_PLATFORM_API BOOL IsDirectory(const std::u16string& path);
NUVO_PLATFORM_API BOOL IsRegularFile(const std::u16string& path);
// Symbolic links are reported as links, not followed.
NUVO_PLATFORM_API BOOL IsSymbolicLink(const std::u16string& path);

struct DirectoryEntry {
  std::u16string name;
  bool isDirectory = false;
  bool isSymbolicLink = false;
};

// Entries of a folder in the order the system lists them, without "." and "..". FALSE when the
// folder cannot be listed (entries is then empty).
NUVO_PLATFORM_API
BOOL ListDirectory(const std::u16string& folder, std::vector<DirectoryEntry>& entries);

// One folder; FALSE with ERROR_ALREADY_EXISTS when it exists.
NUVO_PLATFORM_API BOOL CreateDirectory(const std::u16string& path);
NUVO_PLATFORM_API BOOL RemoveDirectory(const std::u16string& path);
NUVO_PLATFORM_API BOOL DeleteFile(const std::u16string& path);
// Replaces an existing target.
NUVO_PLATFORM_API BOOL MoveFileReplace(const std::u16string& from, const std::u16string& to);
NUVO_PLATFORM_API BOOL CopyFileReplace(const std::u16string& from, const std::u16string& to);
// A plain move that fails (ERROR_ALREADY_EXISTS) when the target exists.
NUVO_PLATFORM_API BOOL MoveFile(const std::u16string& from, const std::u16string& to);

// Read-only is the owner-write bit cleared on POSIX, the read-only attribute on Windows.
NUVO_PLATFORM_API BOOL IsReadOnly(const std::u16string& path);
NUVO_PLATFORM_API BOOL SetReadOnly(const std::u16string& path, bool readOnly);

// Files to delete when the user's session next starts; kept in a per-user pending list (on POSIX
// "<app data>/NuvoGame5/pending-delete.txt", one UTF-8 path per line; on Windows the system's
// own, through MOVEFILE_DELAY_UNTIL_REBOOT, which needs an administrator). A path holding a line
// break is refused with ERROR_INVALID_PARAMETER.
NUVO_PLATFORM_API BOOL DeleteFileAtRestart(const std::u16string& path);

// The absolute path with ".", ".." and symbolic links resolved, as the system sees it now; empty
// when the path does not exist or cannot be resolved.
NUVO_PLATFORM_API std::u16string CanonicalPath(const std::u16string& path);

// The whole file; FALSE when it cannot be read.
NUVO_PLATFORM_API BOOL ReadWholeFile(const std::u16string& path, std::vector<std::uint8_t>& data);

}  // namespace platform
