/*
 * Turns a deadline into a poll timeout.
 */
#include "clock.h"

#include <algorithm>

namespace ipc_detail {

int PollTimeoutMs(Clock::time_point now, Clock::time_point wakeAt) {
  if (wakeAt == Clock::time_point::max()) return -1;
  // Rounds up: 0.4 ms left gives 1, not 0.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

}  // namespace ipc_detail
