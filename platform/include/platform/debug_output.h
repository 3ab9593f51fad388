// Text for a debugger (OutputDebugStringW); on POSIX it goes to standard error. Any thread.
#pragma once

#include <string_view>

#include "platform/export.h"

namespace platform {

NUVO_PLATFORM_API void OutputDebugString(std::u16string_view text);

}  // namespace platform
