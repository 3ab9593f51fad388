// Bulk copy through one large buffer, without flushing to disk. A new target is created in place
// (CREATE_NEW) and removed again when the copy fails; an existing one is replaced by a complete
// copy moved over it, so a link at the target is replaced, not written through.
#include "platform/win32/windows_api.h"
#include "platform/file_copy.h"

#include <memory>
#include <new>
#include <random>

#include "platform/last_error.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/open_for_reading_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

using win32::CFileHandle;

constexpr DWORD COPY_BLOCK = 1 << 20;

bool CopyData(HANDLE from, HANDLE to) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[COPY_BLOCK]);
  if (!buffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from, buffer.get(), COPY_BLOCK, &got, nullptr)) return false;
    if (got == 0) return true;
    if (!win32::WriteAll(to, buffer.get(), got)) return false;
  }
}

std::wstring TemporaryBeside(const std::wstring& target) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder =
      slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
  wchar_t name[40];
  std::swprintf(name, 40, L".~cp%016llx.tmp", static_cast<unsigned long long>(generator()));
  return folder + name;
}

HANDLE CreateNew(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool IsNameClash(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

}  // namespace

BOOL CopyFileReplaceFast(const std::u16string& from, const std::u16string& to) {
  std::wstring source;
  std::wstring target;
  if (!win32::ToWidePath(from, source) || !win32::ToWidePath(to, target)) return FALSE;
  CFileHandle input(win32::OpenRegularFileForReading(source));
  if (!input.IsOpen()) return FALSE;
  FILETIME accessed{};
  FILETIME written{};
  if (!::GetFileTime(input.Get(), nullptr, &accessed, &written)) return FALSE;
  const DWORD existing = ::GetFileAttributesW(target.c_str());
  const bool targetExists = existing != INVALID_FILE_ATTRIBUTES;
  if (targetExists && (existing & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      (existing & FILE_ATTRIBUTE_DIRECTORY) == 0 && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }

  std::wstring path;
  CFileHandle output;
  if (!targetExists) {
    output.Reset(CreateNew(target));
    if (output.IsOpen()) path = target;
    else if (!IsNameClash(::GetLastError())) return FALSE;
  }
  for (int attempt = 0; attempt < 8 && !output.IsOpen(); ++attempt) {
    path = TemporaryBeside(target);
    output.Reset(CreateNew(path));
    if (!output.IsOpen() && !IsNameClash(::GetLastError())) return FALSE;
  }
  if (!output.IsOpen()) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }

  bool ok = CopyData(input.Get(), output.Get()) &&
            ::SetFileTime(output.Get(), nullptr, &accessed, &written);
  DWORD error = ::GetLastError();
  if (ok) {
    ok = ::CloseHandle(output.Release()) != FALSE;
    error = ::GetLastError();
  }
  if (ok && path != target) {
    ok = ::MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    error = ::GetLastError();
  }
  if (!ok) {
    output.Reset();
    ::DeleteFileW(path.c_str());
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace platform
