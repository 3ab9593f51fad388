// The time that the transfer's timing rules read: the shared limit's schedule, the writer's
// hold, the end-game's silence (and the connection growth's windows, on the time points it is
// handed). Each takes the clock it reads, the system's by default, so that a test can hand it
// one that moves only when told to: a wait on such a clock returns at once with the time
// advanced, and the rule is checked to the tick without the test sleeping.
#pragma once

#include <chrono>

namespace transfer {

class IClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~IClock() = default;
  virtual TimePoint Now() const = 0;
  // Returns once Now() has reached until (at once when it has).
  virtual void SleepUntil(TimePoint until) = 0;
};

// The system's steady clock; its waits put the calling thread to sleep.
IClock& SystemClock();

}  // namespace transfer
