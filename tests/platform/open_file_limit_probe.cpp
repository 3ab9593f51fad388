// Runs RaiseOpenFileLimit in a process of its own, started with whatever soft limit the test gave
// it, and prints the limits before and after: "<soft before> <returned> <soft after> <hard>".
#include <sys/resource.h>

#include <cstdio>

#include "platform/open_file_limit.h"

namespace {
unsigned long long Figure(rlim_t value) {
  return value == RLIM_INFINITY ? ~0ull : static_cast<unsigned long long>(value);
}
}  // namespace

int main() {
  rlimit before{};
  if (::getrlimit(RLIMIT_NOFILE, &before) != 0) return 2;
  const std::uint64_t returned = platform::RaiseOpenFileLimit();
  rlimit after{};
  if (::getrlimit(RLIMIT_NOFILE, &after) != 0) return 2;
  std::printf("%llu %llu %llu %llu\n", Figure(before.rlim_cur),
              static_cast<unsigned long long>(returned), Figure(after.rlim_cur),
              Figure(after.rlim_max));
  return 0;
}
