// A clock for the transfer's timing rules that moves only when told to: Advance moves it, and a
// wait on it returns at once with the time moved to the wait's end. So a test of a time-based
// rule runs without sleeping and checks it to the tick. It counts the waits, and may run a
// callback on each (to set a stop flag, to let another party act in the meantime).
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

#include "transfer/clock.h"

namespace test_support {

class CManualClock final : public transfer::IClock {
 public:
  // An hour past the clock's epoch, so that "long ago" is representable.
  explicit CManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1)) : now(start) {}

  TimePoint Now() const override {
    std::lock_guard<std::mutex> lock(mutex);
    return now;
  }
  void SleepUntil(TimePoint until) override {
    std::function<void()> callback;
    {
      std::lock_guard<std::mutex> lock(mutex);
      now = std::max(now, until);
      ++sleeps;
      callback = onSleep;
    }
    if (callback) callback();
  }
  void Advance(Duration by) {
    std::lock_guard<std::mutex> lock(mutex);
    now += by;
  }
  int Sleeps() const {
    std::lock_guard<std::mutex> lock(mutex);
    return sleeps;
  }
  // Runs after every wait, outside the clock's lock.
  void OnSleep(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex);
    onSleep = std::move(callback);
  }

 private:
  mutable std::mutex mutex;
  TimePoint now;
  int sleeps = 0;
  std::function<void()> onSleep;
};

}  // namespace test_support
