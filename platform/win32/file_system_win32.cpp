// Files and folders on the Win32 calls. Read-only, hidden and system are the file's own
// attributes, and the system itself refuses to delete or replace a read-only file. A reparse
// point (symbolic link or junction) is reported as a link and never walked into.
// Delete-at-restart is MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT.
#include "platform/win32/windows_api.h"
#include "platform/file_system.h"

#include <memory>
#include <string>

#include "platform/last_error.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/open_for_reading_win32.h"
#include "platform/win32/replacement_file_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

using win32::CFileHandle;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Wide(const std::u16string& path, std::wstring& wide) { return win32::ToWidePath(path, wide); }

// Attributes of the entry itself (a link is not followed).
bool EntryAttributes(const std::u16string& path, DWORD& attributes) {
  std::wstring wide;
  if (!Wide(path, wide)) return false;
  attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES;
}

// What the path names once every link on it is followed.
bool FollowedInformation(const std::u16string& path, BY_HANDLE_FILE_INFORMATION& info,
                         DWORD& fileType) {
  std::wstring wide;
  if (!Wide(path, wide)) return false;
  CFileHandle entry(::CreateFileW(wide.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.IsOpen()) return false;
  fileType = ::GetFileType(entry.Get());
  return ::GetFileInformationByHandle(entry.Get(), &info) != FALSE;
}

struct FindCloser {
  void operator()(HANDLE search) const {
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
  }
};
using CFindHandle = std::unique_ptr<void, FindCloser>;

bool IsLinkAttribute(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Copies a regular file's bytes, attributes and times into a replacement of to.
BOOL CopyRegularFile(const std::wstring& from, const std::wstring& to) {
  CFileHandle source(win32::OpenRegularFileForReading(from));
  if (!source.IsOpen()) return FALSE;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(source.Get(), &info)) return FALSE;
  const DWORD existing = ::GetFileAttributesW(to.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && !IsLinkAttribute(existing) &&
      (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  win32::CReplacementFile target(to);
  if (!target.Open()) return FALSE;
  static thread_local char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(source.Get(), buffer, sizeof buffer, &got, nullptr)) return FALSE;
    if (got == 0) break;
    if (!win32::WriteAll(target.Handle(), buffer, got)) return FALSE;
  }
  if (!::SetFileTime(target.Handle(), nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime)) {
    return FALSE;
  }
  target.KeepAttributes(info.dwFileAttributes);
  return target.Commit() ? TRUE : FALSE;
}

}  // namespace

BOOL PathFileExists(const std::u16string& path) {
  DWORD attributes = 0;
  return EntryAttributes(path, attributes) ? TRUE : FALSE;
}

BOOL IsDirectory(const std::u16string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD type = 0;
  return FollowedInformation(path, info, type) &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
             ? TRUE
             : FALSE;
}

BOOL IsRegularFile(const std::u16string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD type = 0;
  return FollowedInformation(path, info, type) && type == FILE_TYPE_DISK &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
             ? TRUE
             : FALSE;
}

BOOL IsSymbolicLink(const std::u16string& path) {
  DWORD attributes = 0;
  return EntryAttributes(path, attributes) && IsLinkAttribute(attributes) ? TRUE : FALSE;
}

BOOL ListDirectory(const std::u16string& folder, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  std::wstring wide;
  if (!Wide(folder, wide)) return FALSE;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
  wide += L'*';
  WIN32_FIND_DATAW found{};
  const CFindHandle search(::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found,
                                              FindExSearchNameMatch, nullptr,
                                              FIND_FIRST_EX_LARGE_FETCH));
  if (search.get() == INVALID_HANDLE_VALUE) {
    // A drive's root has no "." entry: nothing found there is an empty folder.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? TRUE : FALSE;
  }
  std::vector<DirectoryEntry> listed;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DirectoryEntry item;
    item.name = win32::FromWide(name);
    // A link to a folder is a link: callers walking a tree must not follow it by mistake.
    item.isSymbolicLink = IsLinkAttribute(found.dwFileAttributes);
    item.isDirectory = !item.isSymbolicLink && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    listed.push_back(std::move(item));
  } while (::FindNextFileW(search.get(), &found));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) {
    SetLastError(error);
    return FALSE;
  }
  entries = std::move(listed);
  return TRUE;
}

BOOL CreateDirectory(const std::u16string& path) {
  std::wstring wide;
  return Wide(path, wide) && ::CreateDirectoryW(wide.c_str(), nullptr) ? TRUE : FALSE;
}

BOOL RemoveDirectory(const std::u16string& path) {
  std::wstring wide;
  return Wide(path, wide) && ::RemoveDirectoryW(wide.c_str()) ? TRUE : FALSE;
}

BOOL DeleteFile(const std::u16string& path) {
  std::wstring wide;
  return Wide(path, wide) && ::DeleteFileW(wide.c_str()) ? TRUE : FALSE;
}

BOOL MoveFileReplace(const std::u16string& from, const std::u16string& to) {
  std::wstring source;
  std::wstring target;
  if (!Wide(from, source) || !Wide(to, target)) return FALSE;
  // Windows refuses to replace a read-only file itself; Wine replaces it.
  const DWORD existing = ::GetFileAttributesW(target.c_str());
  const DWORD kind = existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  if (existing != INVALID_FILE_ATTRIBUTES && !IsLinkAttribute(existing) &&
      kind == FILE_ATTRIBUTE_READONLY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return ::MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)
             ? TRUE
             : FALSE;
}

BOOL CopyFileReplace(const std::u16string& from, const std::u16string& to) {
  std::wstring source;
  std::wstring target;
  if (!Wide(from, source) || !Wide(to, target)) return FALSE;
  return CopyRegularFile(source, target);
}

BOOL IsReadOnly(const std::u16string& path) {
  DWORD attributes = 0;
  const bool readOnly =
      EntryAttributes(path, attributes) && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return readOnly ? TRUE : FALSE;
}

BOOL SetReadOnly(const std::u16string& path, bool readOnly) {
  std::wstring wide;
  DWORD attributes = 0;
  if (!Wide(path, wide) || !EntryAttributes(path, attributes)) return FALSE;
  attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                        : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // Only the settable attributes go back; none left is "normal".
  attributes &= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesW(wide.c_str(), attributes) ? TRUE : FALSE;
}

BOOL DeleteFileAtRestart(const std::u16string& path) {
  std::wstring wide;
  if (!Wide(path, wide)) return FALSE;
  // The same rule on every system: a line break would name two other paths in a pending list.
  if (wide.find_first_of(L"\r\n") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::MoveFileExW(wide.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? TRUE : FALSE;
}

BOOL ReadWholeFile(const std::u16string& path, std::vector<std::uint8_t>& data) {
  data.clear();
  std::wstring wide;
  if (!Wide(path, wide)) return FALSE;
  CFileHandle file(win32::OpenRegularFileForReading(wide));
  if (!file.IsOpen()) return FALSE;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size)) return FALSE;
  std::vector<std::uint8_t> content;
  content.reserve(static_cast<std::size_t>(size.QuadPart));
  std::uint8_t buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return FALSE;
    if (got == 0) break;
    content.insert(content.end(), buffer, buffer + got);
  }
  data = std::move(content);
  return TRUE;
}

}  // namespace platform
