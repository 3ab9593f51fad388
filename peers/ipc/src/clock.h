// The one clock of the library's deadlines, and turning a deadline into a wait's timeout.
#pragma once

#include <chrono>

namespace ipc_detail {

using Clock = std::chrono::steady_clock;

enum class IoResult { DONE, TIMEOUT, BROKEN };

// The timeout in milliseconds of a wait that ends at wakeAt (-1, no end, for time_point::max()),
// at most a minute.
int PollTimeoutMs(Clock::time_point now, Clock::time_point wakeAt);

}  // namespace ipc_detail
