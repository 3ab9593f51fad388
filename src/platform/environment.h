// The process environment. Any thread; values are read at each call.
#pragma once

#include <string>

namespace platform {

// The value of an environment variable, or empty when it is not set (or not valid text).
std::u16string GetEnvironmentVariable(const std::u16string& name);

}  // namespace platform
