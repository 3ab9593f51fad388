// What a backend gives the cabinet iterator (cabinet.cpp): how a cabinet is opened by the name
// libmspack holds, and how the failure of a C library file call is found out on this system
// (errno on POSIX, the thread's last error on Windows).
#pragma once

#include <cstdio>

#include "platform/types.h"

namespace platform::cabinet {

// The cabinet at utf8Path (the UTF-8 form of its path) as a stream for reading; nullptr on
// failure, with the failure left for FileFailure.
std::FILE* OpenForReading(const char* utf8Path);

// Forgets the failure an earlier file call left, so that FileFailure tells only what follows.
void ForgetFileFailure();

// What the file calls since ForgetFileFailure left as their failure, as a Win32 code;
// ERROR_SUCCESS when they left none.
DWORD FileFailure();

}  // namespace platform::cabinet
