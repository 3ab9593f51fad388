// Owns one kernel handle (event, mutex, thread): closed when the owner goes.
#pragma once

#include "platform/win32/windows_api.h"

namespace platform::win32 {

class CKernelHandle {
 public:
  CKernelHandle() = default;
  explicit CKernelHandle(HANDLE handle) : handle(handle) {}
  ~CKernelHandle() { Reset(); }
  CKernelHandle(const CKernelHandle&) = delete;
  CKernelHandle& operator=(const CKernelHandle&) = delete;

  HANDLE Get() const { return handle; }
  bool IsOpen() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE replacement = nullptr) {
    if (IsOpen()) ::CloseHandle(handle);
    handle = replacement;
  }

 private:
  HANDLE handle = nullptr;
};

}  // namespace platform::win32
