#include "platform/perf_counter.h"

#include <time.h>

namespace platform {

std::int64_t QueryPerformanceCounter() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t count =
      static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + static_cast<std::int64_t>(now.tv_nsec);
  return count != 0 ? count : 1;
}

std::int64_t QueryPerformanceFrequency() { return 1000000000LL; }

}  // namespace platform
