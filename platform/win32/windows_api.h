// The one door to <windows.h>. The seam's names are the Win32 names, and the SDK makes many of
// them macros (GetMessage becomes GetMessageW, WM_QUIT a literal), which would rename or break
// the seam's declarations; this header includes the SDK once, lean, and takes those macros back.
// Backend files include it instead of <windows.h>; code outside platform/ never does (it is not on their include path).
#pragma once

#ifndef _WIN32
#error "platform/win32/windows_api.h is for the Win32 backend only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/sdk_macro_reset.h"
