#include "transfer/hand_over.h"

#include <algorithm>

#include "transfer/handshake_time.h"

namespace transfer {

namespace {

// The share of the shared limit above which the limit, not the server, sets the rate.
constexpr double LIMIT_BOUND_SHARE = 0.8;

}  // namespace

bool WantsSegments(const HttpPolicy& policy, long status, std::int64_t total,
                   const ResponseHeaders& headers) {
  return total >= policy.minSegmentedSize && !headers.Validator().empty() &&
         (status == 206 || headers.acceptsRanges);
}

bool CHandOver::Begin(const HttpPolicy& figures, CURL* easy, std::int64_t offset,
                      double limitBytesPerSecond) {
  policy = figures;
  measuring = false;
  if (policy.splitBelowBytesPerSecond <= 0.0) return true;
  if (limitBytesPerSecond <= 0.0 && IsLongPath(easy, policy.splitAtOnceHandshake)) return true;
  measuring = true;
  from = std::chrono::steady_clock::now();
  fromOffset = offset;
  return false;
}

bool CHandOver::Due(std::int64_t position, std::int64_t total, double limitBytesPerSecond) {
  if (!measuring) return false;
  const auto elapsed = std::chrono::steady_clock::now() - from;
  if (elapsed < policy.splitMeasure) return false;
  measuring = false;
  const double seconds = std::max(std::chrono::duration<double>(elapsed).count(), 1e-3);
  const double rate = static_cast<double>(position - fromOffset) / seconds;
  if (limitBytesPerSecond > 0.0 && rate >= LIMIT_BOUND_SHARE * limitBytesPerSecond) return false;
  return rate < policy.splitBelowBytesPerSecond && total - position >= policy.minSegmentedSize / 2;
}

}  // namespace transfer
