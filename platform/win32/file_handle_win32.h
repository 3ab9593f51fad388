// An owned Win32 kernel handle (INVALID_HANDLE_VALUE or null when empty). Shared by the Win32
// backend files.
#pragma once

#include "platform/win32/windows_api.h"
#include "platform/types.h"

namespace platform::win32 {

class CFileHandle {
 public:
  explicit CFileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle(handle) {}
  ~CFileHandle() { Reset(); }
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  HANDLE Get() const { return handle; }
  bool IsOpen() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  void Reset(HANDLE newHandle = INVALID_HANDLE_VALUE) {
    if (IsOpen()) ::CloseHandle(handle);
    handle = newHandle;
  }
  HANDLE Release() {
    HANDLE owned = handle;
    handle = INVALID_HANDLE_VALUE;
    return owned;
  }

 private:
  HANDLE handle;
};

// Writes all of size bytes; false with the last error set.
inline bool WriteAll(HANDLE file, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, bytes, chunk, &written, nullptr)) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace platform::win32
