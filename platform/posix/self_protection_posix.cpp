// There is no self-protection driver on POSIX systems, so it never vouches: every library of the
// maker is loaded only after its own signature check.
#include "platform/self_protection.h"

namespace platform {

BOOL SelfProtectionVouchesForProcess() { return FALSE; }

}  // namespace platform
