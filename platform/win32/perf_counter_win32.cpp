#include "platform/perf_counter.h"

#include "platform/win32/windows_api.h"

namespace platform {

std::int64_t QueryPerformanceCounter() {
  LARGE_INTEGER count{};
  ::QueryPerformanceCounter(&count);
  return count.QuadPart != 0 ? count.QuadPart : 1;
}

std::int64_t QueryPerformanceFrequency() {
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

}  // namespace platform
