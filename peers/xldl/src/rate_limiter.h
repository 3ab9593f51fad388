// The download limit shared by all tasks. Each transfer pays for the bytes it has just received
// by waiting until the shared schedule allows them (a thread sleeps, a transfer on the loop has
// its receiving side paused), so the tasks together keep to the
// limit over short spans as well as long ones (a generic cell rate schedule with a small burst).
// A schedule that starts (or starts again after a pause) makes up its first seconds' shortfall,
// the slow start of its first connection, at no more than 1.5 times the rate: the bytes since
// its start never exceed the rate times the time since its start, and the first seconds reach it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "transfer/clock.h"

namespace xldl {

class CRateLimiter {
 public:
  using TimePoint = transfer::IClock::TimePoint;

  explicit CRateLimiter(transfer::IClock& clock = transfer::SystemClock()) : clock(clock) {}

  // KiB per second; 0 or less lifts the limit.
  void SetLimit(std::int32_t kibPerSecond);
  // Bytes per second, 0 when unlimited.
  double BytesPerSecond() const;
  // Waits until bytes more may have arrived, or until stop is set.
  void Pay(std::size_t bytes, const std::atomic<bool>& stop);
  // The same without the wait, for a transfer on a loop that must not sleep: the time before
  // which its receiving side is to rest (the epoch: at once).
  TimePoint Charge(std::size_t bytes);

 private:
  transfer::IClock& clock;
  mutable std::mutex mutex;
  double bytesPerSecond = 0.0;
  TimePoint due{};
  TimePoint started{};
  TimePoint paceDue{};
};

CRateLimiter& DownloadLimiter();

}  // namespace xldl
