// COM apartment and common-controls start-up. On POSIX there is no COM: these succeed and do
// nothing, so that the start-up sequence keeps its shape.
#pragma once

#include "platform/types.h"

namespace platform {

int CoInitialize();
void CoUninitialize();
BOOL InitCommonControlsEx(DWORD size, DWORD classes);

}  // namespace platform
