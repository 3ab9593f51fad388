// COM apartment and common-controls start-up. On POSIX there is no COM: these succeed and do
// nothing, so that the start-up sequence keeps its shape. The thread that runs the start-up.
#pragma once

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

NUVO_PLATFORM_API int CoInitialize();
NUVO_PLATFORM_API void CoUninitialize();
NUVO_PLATFORM_API BOOL InitCommonControlsEx(DWORD size, DWORD classes);

}  // namespace platform
