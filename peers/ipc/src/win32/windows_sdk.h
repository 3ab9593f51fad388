// The SDK for the transport's Windows files, lean. A seam header included after it takes back
// the SDK macros that share its names (platform/types.h); the seam's own headers never pull in
// <windows.h>.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
