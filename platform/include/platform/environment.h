// The process environment. Any thread; values are read at each call.
#pragma once

#include <string>

#include "platform/export.h"

namespace platform {

// The value of an environment variable, or empty when it is not set (or not valid text).
NUVO_PLATFORM_API std::u16string GetEnvironmentVariable(const std::u16string& name);

}  // namespace platform
