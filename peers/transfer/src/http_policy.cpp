#include "transfer/http_policy.h"

#include <algorithm>

namespace transfer {

std::chrono::milliseconds HttpPolicy::Backoff(int failuresInRow) const {
  long long delay = std::max(backoffFirstMs, 0);
  for (int i = 1; i < failuresInRow && delay < backoffMaxMs; ++i) delay *= 2;
  return std::chrono::milliseconds(std::min<long long>(delay, backoffMaxMs));
}

}  // namespace transfer
