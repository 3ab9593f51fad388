// The maker's self-protection driver (device "\\.\NuvoSelfProtection"), asked whether it vouches
// for the current process. Any thread; blocks for at most one device query.
#pragma once

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

// TRUE only when the driver is present and vouches for this process. Where the driver does not
// exist (POSIX) it never vouches.
NUVO_PLATFORM_API BOOL SelfProtectionVouchesForProcess();

}  // namespace platform
