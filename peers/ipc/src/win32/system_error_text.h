// The system's text for a Win32 error code, with the code, and what kind of failure it is.
#pragma once

#include <string>

#include "windows_sdk.h"

namespace ipc_detail {

std::string SystemErrorText(DWORD error);

// Whether error means this process ran short of memory or handles, so that it could not find
// out what it asked.
bool IsShortOfResources(DWORD error);

}  // namespace ipc_detail
