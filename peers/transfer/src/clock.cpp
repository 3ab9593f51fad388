/*
 * Provides one shared clock that reads and sleeps on steady time, so a change of the system's date
 * does not disturb waits.
 */
#include "transfer/clock.h"

#include <thread>

namespace transfer {

namespace {

class CSystemClock final : public IClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void SleepUntil(TimePoint until) override { std::this_thread::sleep_until(until); }
};

}  // namespace

IClock& SystemClock() {
  static IClock* clock = new CSystemClock;  // outlives transfer threads at exit
  return *clock;
}

}  // namespace transfer
