// The maker's self-protection driver is not part of this build, and nothing here can tell a
// genuine driver from a device of the same name: it never vouches, so every library of the
// maker is loaded only after its own signature check.
#include "platform/self_protection.h"

namespace platform {

BOOL SelfProtectionVouchesForProcess() { return FALSE; }

}  // namespace platform
