// Files and folders. Paths are full paths in UTF-16. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

BOOL PathFileExists(const std::u16string& path);
BOOL IsDirectory(const std::u16string& path);
BOOL IsRegularFile(const std::u16string& path);
// Symbolic links are reported as links, not followed.
BOOL IsSymbolicLink(const std::u16string& path);

struct DirectoryEntry {
  std::u16string name;
  bool isDirectory = false;
  bool isSymbolicLink = false;
};

// Entries of a folder in the order the system lists them, without "." and "..". FALSE when the
// folder cannot be listed (entries is then empty).
BOOL ListDirectory(const std::u16string& folder, std::vector<DirectoryEntry>& entries);

// One folder; FALSE with ERROR_ALREADY_EXISTS when it exists.
BOOL CreateDirectory(const std::u16string& path);
BOOL RemoveDirectory(const std::u16string& path);
BOOL DeleteFile(const std::u16string& path);
// Replaces an existing target.
BOOL MoveFileReplace(const std::u16string& from, const std::u16string& to);
BOOL CopyFileReplace(const std::u16string& from, const std::u16string& to);
// A plain move that fails (ERROR_ALREADY_EXISTS) when the target exists.
BOOL MoveFile(const std::u16string& from, const std::u16string& to);

// Read-only is the owner-write bit cleared.
BOOL IsReadOnly(const std::u16string& path);
BOOL SetReadOnly(const std::u16string& path, bool readOnly);

// Files to delete when the user's session next starts; kept in a per-user pending list (on POSIX
// "<app data>/NuvoGame5/pending-delete.txt", one UTF-8 path per line). A path holding a line
// break is refused with ERROR_INVALID_PARAMETER.
BOOL DeleteFileAtRestart(const std::u16string& path);

// The absolute path with ".", ".." and symbolic links resolved, as the system sees it now; empty
// when the path does not exist or cannot be resolved.
std::u16string CanonicalPath(const std::u16string& path);

// The whole file; FALSE when it cannot be read.
BOOL ReadWholeFile(const std::u16string& path, std::vector<std::uint8_t>& data);

}  // namespace platform
