#include "platform/thread_affinity.h"

#include <pthread.h>
#include <sched.h>

#include "platform/last_error.h"

namespace platform {

std::uint64_t SetCurrentThreadAffinityMask(std::uint64_t mask) {
  if (mask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  cpu_set_t previous;
  CPU_ZERO(&previous);
  int rc = ::pthread_getaffinity_np(::pthread_self(), sizeof previous, &previous);
  if (rc != 0) {
    SetLastErrorFromErrno(rc);
    return 0;
  }
  std::uint64_t previousMask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &previous)) previousMask |= std::uint64_t{1} << cpu;
  }

  cpu_set_t wanted;
  CPU_ZERO(&wanted);
  for (int cpu = 0; cpu < 64; ++cpu) {
    if ((mask >> cpu) & 1U) CPU_SET(cpu, &wanted);
  }
  rc = ::pthread_setaffinity_np(::pthread_self(), sizeof wanted, &wanted);
  if (rc != 0) {
    SetLastErrorFromErrno(rc);
    return 0;
  }
  // A thread allowed only processors beyond the first 64 still had a mask; never report 0 then.
  return previousMask != 0 ? previousMask : ~std::uint64_t{0};
}

}  // namespace platform
