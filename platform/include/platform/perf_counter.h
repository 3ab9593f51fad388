// The high-resolution counter. Any thread.
#pragma once

#include <cstdint>

#include "platform/export.h"

namespace platform {

// A monotonically increasing count (nanoseconds on POSIX); never 0 on a running system.
NUVO_PLATFORM_API std::int64_t QueryPerformanceCounter();
NUVO_PLATFORM_API std::int64_t QueryPerformanceFrequency();

}  // namespace platform
