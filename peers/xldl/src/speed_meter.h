// Bytes per second over the last second, from (time, position) samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace xldl {

class CSpeedMeter {
 public:
  using Clock = std::chrono::steady_clock;

  void Reset(std::int64_t position, Clock::time_point now = Clock::now());
  void Record(std::int64_t position, Clock::time_point now = Clock::now());
  std::int64_t BytesPerSecond(Clock::time_point now = Clock::now()) const;

 private:
  struct Sample {
    Clock::time_point time;
    std::int64_t position;
  };
  std::deque<Sample> samples;
  std::int64_t latest = 0;
};

}  // namespace xldl
