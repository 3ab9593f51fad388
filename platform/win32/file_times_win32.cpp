// GetFileTime/SetFileTime on the entry itself (FILE_FLAG_OPEN_REPARSE_POINT). Local times are
// converted with TzSpecificLocalTimeToSystemTime, which applies the rules in force at that date
// (LocalFileTimeToFileTime would apply today's bias).
#include "platform/win32/windows_api.h"
#include "platform/file_times.h"

#include "platform/last_error.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

FILETIME ToFiletime(const FileTime& time) {
  FILETIME out{};
  out.dwLowDateTime = static_cast<DWORD>(time.ticks & 0xFFFFFFFFu);
  out.dwHighDateTime = static_cast<DWORD>(time.ticks >> 32);
  return out;
}

FileTime FromFiletime(const FILETIME& time) {
  return FileTime{(static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime};
}

HANDLE OpenEntry(const std::u16string& path, DWORD access) {
  std::wstring wide;
  if (!win32::ToWidePath(path, wide)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(wide.c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

}  // namespace

BOOL GetFileTimes(const std::u16string& path, FileTime* creation, FileTime* lastAccess,
                  FileTime* lastWrite) {
  win32::CFileHandle entry(OpenEntry(path, FILE_READ_ATTRIBUTES));
  if (!entry.IsOpen()) return FALSE;
  FILETIME created{};
  FILETIME accessed{};
  FILETIME written{};
  if (!::GetFileTime(entry.Get(), &created, &accessed, &written)) return FALSE;
  if (creation != nullptr) *creation = FromFiletime(created);
  if (lastAccess != nullptr) *lastAccess = FromFiletime(accessed);
  if (lastWrite != nullptr) *lastWrite = FromFiletime(written);
  return TRUE;
}

BOOL SetFileTimes(const std::u16string& path, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite) {
  win32::CFileHandle entry(OpenEntry(path, FILE_WRITE_ATTRIBUTES));
  if (!entry.IsOpen()) return FALSE;
  const FILETIME created = creation != nullptr ? ToFiletime(*creation) : FILETIME{};
  const FILETIME accessed = lastAccess != nullptr ? ToFiletime(*lastAccess) : FILETIME{};
  const FILETIME written = lastWrite != nullptr ? ToFiletime(*lastWrite) : FILETIME{};
  return ::SetFileTime(entry.Get(), creation != nullptr ? &created : nullptr,
                       lastAccess != nullptr ? &accessed : nullptr,
                       lastWrite != nullptr ? &written : nullptr)
             ? TRUE
             : FALSE;
}

BOOL LocalFileTimeToFileTime(const FileTime& local, FileTime* utc) {
  if (utc == nullptr) return FALSE;
  const FILETIME wall = ToFiletime(local);
  SYSTEMTIME localFields{};
  SYSTEMTIME utcFields{};
  FILETIME converted{};
  if (!::FileTimeToSystemTime(&wall, &localFields) ||
      !::TzSpecificLocalTimeToSystemTime(nullptr, &localFields, &utcFields) ||
      !::SystemTimeToFileTime(&utcFields, &converted)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // SYSTEMTIME holds milliseconds; the ticks below them come back from the input.
  utc->ticks = FromFiletime(converted).ticks + local.ticks % 10000u;
  return TRUE;
}

}  // namespace platform
