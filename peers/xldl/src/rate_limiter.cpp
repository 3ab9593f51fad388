/*
 * Meters received bytes against one timeline shared by the threads that pay into it. Pay moves the
 * shared due time on under the mutex, then sleeps without it, so other threads can book their own
 * slots meanwhile.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <thread>

namespace xldl {

namespace {
// Lateness of a thread's wake-up is forgiven up to this much, not more.
constexpr std::chrono::milliseconds BURST{20};
constexpr std::chrono::milliseconds STOP_CHECK{20};
}  // namespace

void CRateLimiter::SetLimit(std::int32_t kibPerSecond) {
  std::lock_guard<std::mutex> lock(mutex);
  bytesPerSecond = kibPerSecond > 0 ? static_cast<double>(kibPerSecond) * 1024.0 : 0.0;
  due = Clock::time_point{};
}

double CRateLimiter::BytesPerSecond() const {
  std::lock_guard<std::mutex> lock(mutex);
  return bytesPerSecond;
}

void CRateLimiter::Pay(std::size_t bytes, const std::atomic<bool>& stop) {
  Clock::time_point wakeAt;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (bytesPerSecond <= 0.0) return;
    const Clock::time_point now = Clock::now();
    const auto cost = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond));
    // At 1024 KiB per second, 64 KiB costs 62.5 ms. After an idle spell due is lifted to now minus
    // 20 ms, so the wait is 42.5 ms; unused time beyond BURST is not saved up.
    due = std::max(due, now - BURST) + cost;
    wakeAt = due;
  }
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= wakeAt || stop.load(std::memory_order_relaxed)) return;
    // Short slices let a long wait notice stop within about 20 ms.
    std::this_thread::sleep_for(std::min<Clock::duration>(wakeAt - now, STOP_CHECK));
  }
}

CRateLimiter& DownloadLimiter() {
  static CRateLimiter* limiter = new CRateLimiter;  // outlives transfer threads at exit
  return *limiter;
}

}  // namespace xldl
