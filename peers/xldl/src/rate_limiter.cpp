#include "rate_limiter.h"

#include <algorithm>

namespace xldl {

namespace {
// Lateness of a thread's wake-up is forgiven up to this much, not more.
constexpr std::chrono::milliseconds BURST{20};
constexpr std::chrono::milliseconds STOP_CHECK{20};
// A thread that has to wait sleeps this much past its turn, so the payments that follow are
// already due and pass at once: it sleeps about once a slice instead of once a callback (curl
// hands over at most 16 KiB at a time, 640 callbacks a second at 10 MiB/s). The slice is well
// inside BURST, so the schedule forgives the lateness and the rate is kept; a payment still
// never returns before its turn.
constexpr std::chrono::milliseconds SLICE{10};
// How long a new schedule may catch up on its start, how fast (times the rate), and the pause
// after which it starts anew.
constexpr std::chrono::seconds CATCH_UP{2};
constexpr double CATCH_UP_PACE = 1.5;
constexpr std::chrono::seconds PAUSE{1};
}  // namespace

void CRateLimiter::SetLimit(std::int32_t kibPerSecond) {
  std::lock_guard<std::mutex> lock(mutex);
  bytesPerSecond = kibPerSecond > 0 ? static_cast<double>(kibPerSecond) * 1024.0 : 0.0;
  due = TimePoint{};
  paceDue = TimePoint{};
}

double CRateLimiter::BytesPerSecond() const {
  std::lock_guard<std::mutex> lock(mutex);
  return bytesPerSecond;
}

CRateLimiter::TimePoint CRateLimiter::Charge(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  if (bytesPerSecond <= 0.0) return {};
  const TimePoint now = clock.Now();
  const auto cost = std::chrono::duration_cast<transfer::IClock::Duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond));
  if (due + PAUSE < now) started = now;  // also the first payment after SetLimit
  // A new schedule gives no burst: its first bytes have just arrived unpaid.
  const TimePoint forgivenSince = now - started < CATCH_UP ? started : now - BURST;
  due = std::max(due, forgivenSince) + cost;
  // Making up goes no faster than CATCH_UP_PACE times the rate; at the rate, this schedule
  // never runs ahead of the other.
  paceDue = std::max(paceDue, now - BURST) +
            std::chrono::duration_cast<transfer::IClock::Duration>(cost / CATCH_UP_PACE);
  const TimePoint wakeAt = std::max(due, paceDue);
  if (wakeAt <= now) return {};
  return wakeAt + SLICE;
}

void CRateLimiter::Pay(std::size_t bytes, const std::atomic<bool>& stop) {
  const TimePoint wakeAt = Charge(bytes);
  for (;;) {
    const TimePoint now = clock.Now();
    if (now >= wakeAt || stop.load(std::memory_order_relaxed)) return;
    clock.SleepUntil(std::min<TimePoint>(wakeAt, now + STOP_CHECK));
  }
}

CRateLimiter& DownloadLimiter() {
  static CRateLimiter* limiter = new CRateLimiter;  // outlives transfer threads at exit
  return *limiter;
}

}  // namespace xldl
