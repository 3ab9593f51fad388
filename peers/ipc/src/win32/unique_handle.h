// Owns one kernel handle.
#pragma once

#include <utility>

#include "windows_sdk.h"

namespace ipc_detail {

class CUniqueHandle {
 public:
  CUniqueHandle() = default;
  // Takes INVALID_HANDLE_VALUE and null alike as no handle.
  explicit CUniqueHandle(HANDLE handle)
      : handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  CUniqueHandle(CUniqueHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  CUniqueHandle& operator=(CUniqueHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle, nullptr));
    return *this;
  }
  CUniqueHandle(const CUniqueHandle&) = delete;
  CUniqueHandle& operator=(const CUniqueHandle&) = delete;
  ~CUniqueHandle() { Reset(); }

  HANDLE Get() const { return handle; }
  bool Valid() const { return handle != nullptr; }
  void Reset(HANDLE newHandle = nullptr) {
    if (handle != nullptr) ::CloseHandle(handle);
    handle = newHandle == INVALID_HANDLE_VALUE ? nullptr : newHandle;
  }

 private:
  HANDLE handle = nullptr;
};

}  // namespace ipc_detail
