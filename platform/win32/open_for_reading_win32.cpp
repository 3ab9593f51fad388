#include "platform/win32/windows_api.h"
#include "platform/win32/open_for_reading_win32.h"

#include <vector>

#include "platform/win32/file_handle_win32.h"

namespace platform::win32 {

bool IsRegularFileHandle(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE OpenRegularFileForReading(const std::wstring& path, LinkRule links) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (links == LinkRule::REFUSE_LINK) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  CFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, flags, nullptr));
  if (!file.IsOpen()) return INVALID_HANDLE_VALUE;
  if (!IsRegularFileHandle(file.Get())) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (links == LinkRule::REFUSE_LINK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Get(), &info)) return INVALID_HANDLE_VALUE;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::SetLastError(ERROR_CANT_ACCESS_FILE);
      return INVALID_HANDLE_VALUE;
    }
  }
  return file.Release();
}

std::wstring FinalPathOf(HANDLE handle) {
  std::vector<wchar_t> buffer(512);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
  ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return {};
}

}  // namespace platform::win32
