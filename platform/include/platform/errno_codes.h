// The C library's errno values and the Win32 codes that mean the same, for both backends' last
// error. Inside the platform library only.
#pragma once

#include "platform/types.h"

namespace platform::errno_codes {

// The Win32 code for an errno; one without a Win32 equivalent keeps its value in the
// application-defined code range, so that its text can still be given.
DWORD CodeForErrno(int errnoValue);

// The errno whose text stands for a code; -1 when none does.
int ErrnoForCode(DWORD code);

}  // namespace platform::errno_codes
