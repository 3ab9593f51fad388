// Text for a debugger (OutputDebugStringW); on POSIX it goes to standard error. Any thread.
#pragma once

#include <string_view>

namespace platform {

void OutputDebugString(std::u16string_view text);

}  // namespace platform
