#include "platform/com.h"

#include "platform/win32/com_api_win32.h"

#include "platform/win32/windows_api.h"
#include <commctrl.h>

namespace platform {

int CoInitialize() {
  return static_cast<int>(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void CoUninitialize() { ::CoUninitialize(); }

BOOL InitCommonControlsEx(DWORD size, DWORD classes) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = size;
  controls.dwICC = classes;
  return ::InitCommonControlsEx(&controls);
}

}  // namespace platform
