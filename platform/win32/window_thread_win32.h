// Whether a window belongs to the calling thread: the seam lets only the owner drive a window,
// where Windows would marshal some calls to the owner (SendMessage) or act from any thread.
#pragma once

#include "platform/win32/windows_api.h"

namespace platform::win32 {

inline bool IsOwnedByCallingThread(HWND window) {
  return window != nullptr && ::IsWindow(window) &&
         ::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId();
}

}  // namespace platform::win32
