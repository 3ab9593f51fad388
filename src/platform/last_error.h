// The calling thread's last-error code and the system's text for a code.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD code);

// The system's message for a code (for example "No such file or directory"); empty when unknown.
std::u16string FormatSystemMessage(DWORD code);

// Sets the last error from the C library's errno, translated to the Win32 code that means the
// same where there is one. Used by the POSIX backend.
void SetLastErrorFromErrno(int errnoValue);

}  // namespace platform
