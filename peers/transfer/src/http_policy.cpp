#include "transfer/http_policy.h"

#include <algorithm>
#include <thread>

namespace transfer {

std::chrono::milliseconds HttpPolicy::Backoff(int failuresInRow) const {
  long long delay = std::max(backoffFirstMs, 0);
  for (int i = 1; i < failuresInRow && delay < backoffMaxMs; ++i) delay *= 2;
  return std::chrono::milliseconds(std::min<long long>(delay, backoffMaxMs));
}

bool HttpPolicy::WaitBackoff(int failuresInRow, const std::function<bool()>& ended) const {
  constexpr std::chrono::milliseconds LOOK{10};
  const auto until = std::chrono::steady_clock::now() + Backoff(failuresInRow);
  while (std::chrono::steady_clock::now() < until) {
    if (ended()) return false;
    std::this_thread::sleep_for(LOOK);
  }
  return !ended();
}

}  // namespace transfer
