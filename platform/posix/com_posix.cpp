#include "platform/com.h"

namespace platform {

int CoInitialize() { return 0; }

void CoUninitialize() {}

BOOL InitCommonControlsEx(DWORD, DWORD) { return TRUE; }

}  // namespace platform
