#include "host/host_module_check.h"

// No library is approved until the rule for the client folder is in place.
extern "C" __attribute__((visibility("default"))) std::int32_t NuvoHostModuleCheck(
    const char16_t*) {
  return 0;
}
