#include "rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "manual_clock.h"

namespace xldl {
namespace {

using namespace std::chrono_literals;
using TimePoint = CRateLimiter::TimePoint;
using test_support::CManualClock;
constexpr double RATE = 10.0 * 1024 * 1024;  // 10 MiB/s
constexpr std::size_t CHUNK = 64 * 1024;

double Seconds(transfer::IClock::Duration span) { return std::chrono::duration<double>(span).count(); }

// Pays CHUNK after CHUNK until the given time since start; returns the bytes paid. The limiter's
// waits move the clock: nothing sleeps.
std::size_t PayUntil(CRateLimiter& limiter, const CManualClock& clock, TimePoint start,
                     std::chrono::milliseconds until) {
  const std::atomic<bool> stop{false};
  std::size_t paid = 0;
  while (clock.Now() - start < until) {
    limiter.Pay(CHUNK, stop);
    paid += CHUNK;
  }
  return paid;
}

// A first connection that brings little for its first 300 ms (handshake, slow start) gets the
// shortfall back within the first second, at no more than 1.5 times the rate and never more
// than the rate since the start; a schedule already running forgives only a moment's lateness.
TEST(RateLimiter, ANewScheduleCatchesUpOnItsSlowStartButNeverExceedsTheRate) {
  CManualClock clock;
  CRateLimiter limiter(clock);
  limiter.SetLimit(10 * 1024);
  const std::atomic<bool> stop{false};
  const TimePoint start = clock.Now();
  limiter.Pay(CHUNK, stop);
  clock.Advance(300ms);
  const TimePoint behind = clock.Now();
  std::size_t paid = CHUNK + PayUntil(limiter, clock, behind, 200ms);
  const double catchingUp = Seconds(clock.Now() - behind);
  EXPECT_LE(static_cast<double>(paid), 1.5 * RATE * (catchingUp + 0.02) + 2 * CHUNK)
      << "made up faster than 1.5 times the rate";
  paid += PayUntil(limiter, clock, start, 1200ms);
  const double seconds = Seconds(clock.Now() - start);
  EXPECT_GT(static_cast<double>(paid), 0.9 * RATE * seconds) << "the slow start was not made up";
  EXPECT_LE(static_cast<double>(paid), RATE * seconds + 2 * CHUNK) << "above the rate since the start";

  // Past the start, a 300 ms gap is lost, not caught up: the next 300 ms stay at the rate.
  PayUntil(limiter, clock, start, 2200ms);
  clock.Advance(300ms);
  const TimePoint resumed = clock.Now();
  paid = PayUntil(limiter, clock, resumed, 300ms);
  const double after = Seconds(clock.Now() - resumed);
  EXPECT_LE(static_cast<double>(paid), RATE * (after + 0.02) + 2 * CHUNK) << "a late gap was made up";

  // A pause of more than a second starts a schedule anew, with its own catch-up.
  clock.Advance(1500ms);
  const TimePoint again = clock.Now();
  paid = PayUntil(limiter, clock, again, 300ms);
  const double restarted = Seconds(clock.Now() - again);
  EXPECT_LE(static_cast<double>(paid), RATE * restarted + 2 * CHUNK) << "the pause left a burst";
  EXPECT_GT(static_cast<double>(paid), 0.9 * RATE * restarted) << "below the rate after a pause";
}

// curl hands a transfer at most 16 KiB at a time. Paced per payment, a thread slept on nearly
// every one (640 times a second at 10 MiB/s); paced per slice it sleeps about once a slice and
// the payments between pass at once, at the same rate and never ahead of it.
TEST(RateLimiter, ThreadsWaitAboutOnceASliceNotOncePerPayment) {
  constexpr std::size_t PIECE = 16 * 1024;
  CManualClock clock;
  CRateLimiter limiter(clock);
  limiter.SetLimit(10 * 1024);
  const std::atomic<bool> stop{false};
  // Past the start, so that the catch-up allowance plays no part.
  PayUntil(limiter, clock, clock.Now(), 2100ms);
  const TimePoint start = clock.Now();
  std::size_t paid = 0;
  int payments = 0;
  int waits = 0;
  while (clock.Now() - start < 600ms) {
    const TimePoint before = clock.Now();
    limiter.Pay(PIECE, stop);
    if (clock.Now() != before) ++waits;
    paid += PIECE;
    ++payments;
  }
  const double seconds = Seconds(clock.Now() - start);
  EXPECT_LT(waits, payments / 3) << waits << " of " << payments << " payments waited";
  EXPECT_LE(static_cast<double>(paid), RATE * (seconds + 0.02) + PIECE) << "above the rate";
  EXPECT_GT(static_cast<double>(paid), 0.9 * RATE * seconds) << "below the rate";
}

// A payment that would wait for minutes returns within a look of its stop being set, and a
// lifted limit (0) or one never set lets every payment through at once.
TEST(RateLimiter, AStopEndsAWaitWithinALookAndNoLimitNeverWaits) {
  CManualClock clock;
  CRateLimiter limiter(clock);
  std::atomic<bool> stop{false};
  limiter.Pay(64 << 20, stop);
  EXPECT_EQ(clock.Sleeps(), 0) << "waited without a limit";

  limiter.SetLimit(1);  // 1 KiB/s: 64 MiB take more than 18 hours
  const TimePoint before = clock.Now();
  clock.OnSleep([&] { stop.store(true); });
  limiter.Pay(64 << 20, stop);
  EXPECT_EQ(clock.Sleeps(), 1);
  EXPECT_LE(clock.Now() - before, 20ms) << "the stop was looked at too late";

  stop.store(false);
  clock.OnSleep({});
  limiter.SetLimit(0);
  const int sleeps = clock.Sleeps();
  limiter.Pay(64 << 20, stop);
  EXPECT_EQ(clock.Sleeps(), sleeps) << "a lifted limit still waited";
  EXPECT_EQ(limiter.BytesPerSecond(), 0.0);
}

}  // namespace
}  // namespace xldl
