// Lowers the process's descriptor limit so that only spare more descriptors can be opened than
// are open now (Linux; elsewhere false, nothing changed).
#pragma once

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

inline bool LimitDescriptors(int spare) {
#if defined(__linux__)
  // Descriptors are given lowest first: the first free one counts those in use before it.
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowest < 0) return false;
  ::close(lowest);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(lowest + spare);
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
#else
  (void)spare;
  return false;
#endif
}
