#include "rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace xldl {
namespace {

using Clock = CRateLimiter::Clock;
constexpr double RATE = 10.0 * 1024 * 1024;  // 10 MiB/s
constexpr std::size_t CHUNK = 64 * 1024;

// Pays CHUNK after CHUNK until the given time since start; returns the bytes paid.
std::size_t PayUntil(CRateLimiter& limiter, Clock::time_point start, std::chrono::milliseconds until) {
  const std::atomic<bool> stop{false};
  std::size_t paid = 0;
  while (Clock::now() - start < until) {
    limiter.Pay(CHUNK, stop);
    paid += CHUNK;
  }
  return paid;
}

// A first connection that brings little for its first 300 ms (handshake, slow start) gets the
// shortfall back within the first second, at no more than 1.5 times the rate and never more
// than the rate since the start; a schedule already running forgives only a moment's lateness.
TEST(RateLimiter, ANewScheduleCatchesUpOnItsSlowStartButNeverExceedsTheRate) {
  CRateLimiter limiter;
  limiter.SetLimit(10 * 1024);
  const std::atomic<bool> stop{false};
  const Clock::time_point start = Clock::now();
  limiter.Pay(CHUNK, stop);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Clock::time_point behind = Clock::now();
  std::size_t paid = CHUNK + PayUntil(limiter, behind, std::chrono::milliseconds(200));
  const double catchingUp = std::chrono::duration<double>(Clock::now() - behind).count();
  EXPECT_LE(static_cast<double>(paid), 1.5 * RATE * (catchingUp + 0.02) + 2 * CHUNK)
      << "made up faster than 1.5 times the rate";
  paid += PayUntil(limiter, start, std::chrono::milliseconds(1200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(static_cast<double>(paid), 0.9 * RATE * seconds) << "the slow start was not made up";
  EXPECT_LE(static_cast<double>(paid), RATE * seconds + 2 * CHUNK) << "above the rate since the start";

  // Past the start, a 300 ms gap is lost, not caught up: the next 300 ms stay at the rate.
  PayUntil(limiter, start, std::chrono::milliseconds(2200));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Clock::time_point resumed = Clock::now();
  paid = PayUntil(limiter, resumed, std::chrono::milliseconds(300));
  const double after = std::chrono::duration<double>(Clock::now() - resumed).count();
  EXPECT_LE(static_cast<double>(paid), RATE * (after + 0.02) + 2 * CHUNK) << "a late gap was made up";
}

// curl hands a transfer at most 16 KiB at a time. Paced per payment, a thread slept on nearly
// every one (640 times a second at 10 MiB/s); paced per slice it sleeps about once a slice and
// the payments between pass at once, at the same rate and never ahead of it.
TEST(RateLimiter, ThreadsWaitAboutOnceASliceNotOncePerPayment) {
  constexpr std::size_t PIECE = 16 * 1024;
  CRateLimiter limiter;
  limiter.SetLimit(10 * 1024);
  const std::atomic<bool> stop{false};
  // Past the start, so that the catch-up allowance plays no part.
  PayUntil(limiter, Clock::now(), std::chrono::milliseconds(2100));
  const Clock::time_point start = Clock::now();
  std::size_t paid = 0;
  int payments = 0;
  int waits = 0;
  while (Clock::now() - start < std::chrono::milliseconds(600)) {
    const Clock::time_point before = Clock::now();
    limiter.Pay(PIECE, stop);
    if (Clock::now() - before > std::chrono::microseconds(700)) ++waits;
    paid += PIECE;
    ++payments;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LT(waits, payments / 3) << waits << " of " << payments << " payments waited";
  EXPECT_LE(static_cast<double>(paid), RATE * (seconds + 0.02) + PIECE) << "above the rate";
  EXPECT_GT(static_cast<double>(paid), 0.9 * RATE * seconds) << "below the rate";
}

}  // namespace
}  // namespace xldl
