// The high-resolution counter. Any thread.
#pragma once

#include <cstdint>

namespace platform {

// A monotonically increasing count (nanoseconds on POSIX); never 0 on a running system.
std::int64_t QueryPerformanceCounter();
std::int64_t QueryPerformanceFrequency();

}  // namespace platform
