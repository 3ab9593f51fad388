// The system's version API, with the answers of the other backend: the size is the version
// block's own (the system asks for room to convert it as well), and the fixed information is
// taken only where the block's layout, checked against the buffer, says it is. Every file is
// opened first under the regular-file rule and held while the system reads it.
#include "platform/file_version_info.h"

#include <vector>

#include "platform/version_block.h"
#include "platform/win32/held_file_win32.h"

namespace platform {
namespace {

// A held regular file at path, or nothing with the last error set.
bool OpenChecked(const std::u16string& path, win32::CHeldFile& file) {
  file = win32::CHeldFile::Open(path);
  return file.IsOpen();
}

}  // namespace

DWORD GetFileVersionInfoSize(const std::u16string& path) {
  win32::CHeldFile file;
  if (!OpenChecked(path, file)) return 0;
  DWORD ignored = 0;
  const DWORD room = ::GetFileVersionInfoSizeW(win32::WidePath(path), &ignored);
  if (room == 0) return 0;
  std::vector<unsigned char> block(room);
  if (!::GetFileVersionInfoW(win32::WidePath(path), 0, room, block.data())) return 0;
  const DWORD length = block.size() >= 2 ? DWORD{block[0]} | DWORD{block[1]} << 8 : 0;
  if (length == 0 || length > room) {
    ::SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  return length;
}

BOOL GetFileVersionInfo(const std::u16string& path, DWORD size, void* data) {
  if (data == nullptr || size == 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::CHeldFile file;
  if (!OpenChecked(path, file)) return FALSE;
  return ::GetFileVersionInfoW(win32::WidePath(path), 0, size, data) ? TRUE : FALSE;
}

BOOL VerQueryFixedFileInfo(const void* data, DWORD size, const FixedFileInfo** info) {
  if (info == nullptr) return FALSE;
  *info = nullptr;
  // The system trusts the block's own lengths; the buffer's size is checked first.
  const FixedFileInfo* expected = FindFixedFileInfo(data, size);
  if (expected == nullptr) return FALSE;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data, L"\\", &value, &length) || value != expected ||
      length < sizeof(FixedFileInfo)) {
    return FALSE;
  }
  *info = expected;
  return TRUE;
}

}  // namespace platform
