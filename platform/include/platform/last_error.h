// The calling thread's last-error code and the system's text for a code.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

NUVO_PLATFORM_API DWORD GetLastError();
NUVO_PLATFORM_API void SetLastError(DWORD code);

// The system's message for a code (for example "No such file or directory"); empty when unknown.
NUVO_PLATFORM_API std::u16string FormatSystemMessage(DWORD code);

// Sets the last error from the C library's errno, translated to the Win32 code that means the
// same where there is one. Used by the POSIX backend.
NUVO_PLATFORM_API void SetLastErrorFromErrno(int errnoValue);

}  // namespace platform
