#include "platform/open_file_limit.h"

#include <sys/resource.h>

namespace platform {

std::uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY
                            ? static_cast<rlim_t>(OPEN_FILE_LIMIT_CAP)
                            : limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    // Refused (a hard limit above what the kernel takes): the old limit stands.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? OPEN_FILE_LIMIT_CAP
                                         : static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace platform
