#include "connection_growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace transfer {
namespace {

using namespace std::chrono_literals;

constexpr double MIB = 1 << 20;
constexpr double ENDLESS = 1e15;

// Runs the rule for twenty simulated seconds (or until size bytes are in) against a link whose
// rate (bytes per second) depends on how many connections ask and on the time since the start;
// returns how many the rule ended with.
int ConnectionsAfter(int start, int most, const std::function<double(int, double)>& rateOf,
                     double size, int step) {
  CConnectionGrowth growth(start, GrowthSettings{most, step, 500ms, 500ms});
  int connections = start;
  auto now = CConnectionGrowth::TimePoint{} + 1h;
  double stored = 0.0;
  for (int tick = 0; tick < 2000 && stored < size; ++tick, now += 10ms) {
    stored = std::min(size, stored + rateOf(connections, tick * 0.010) * 0.010);
    connections += growth.Look(now, static_cast<std::int64_t>(stored),
                               static_cast<std::int64_t>(size - stored));
    EXPECT_EQ(connections, growth.Connections());
  }
  return connections;
}

struct GrowthCase {
  const char* name;
  int start;
  int most;
  std::function<double(int, double)> rateOf;
  int connections;
  double size = ENDLESS;  // bytes of the file
  int step = 4;           // connections per batch
};

// What one window of a lossy path or of a server that paces each connection in bursts looks
// like: every quarter second the rate is off by up to a quarter, either way, in a fixed order.
double Jitter(double t) {
  std::minstd_rand draw(static_cast<unsigned>(t * 4.0) + 1);
  draw.discard(3);
  return 0.75 + 0.5 * static_cast<double>(draw() - draw.min()) / (draw.max() - draw.min());
}

class ConnectionGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(ConnectionGrowth, AddsBatchesOnlyWhileEachRaisesTheRateByHalfItsShare) {
  const GrowthCase& param = GetParam();
  EXPECT_EQ(ConnectionsAfter(param.start, param.most, param.rateOf, param.size, param.step),
            param.connections);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionGrowth,
    ::testing::Values(
        // 2 MiB/s per connection: every batch pays, up to the most allowed.
        GrowthCase{"limit_per_connection", 16, 32, [](int n, double) { return 2 * MIB * n; }, 32},
        // One shared ceiling: the first batch is the probe, and it brings nothing.
        GrowthCase{"shared_ceiling", 16, 32, [](int, double) { return 35 * MIB; }, 20},
        // 4 on top of 16 must add an eighth: a little more grows, a little less stops.
        GrowthCase{"gain_above_half_share", 16, 24,
                   [](int n, double) { return n <= 16 ? 16 * MIB : 18.1 * MIB; }, 24},
        GrowthCase{"gain_below_half_share", 16, 24,
                   [](int n, double) { return n <= 16 ? 16 * MIB : 17.9 * MIB; }, 20},
        // Per connection until the link is full at 40 MiB/s.
        GrowthCase{"per_connection_then_ceiling", 16, 32,
                   [](int n, double) { return std::min(2 * MIB * n, 40 * MIB); }, 24},
        // The rate rises for three seconds whatever the count (slow start), then holds.
        GrowthCase{"slow_start_then_shared_ceiling", 16, 32,
                   [](int, double t) { return 35 * MIB * std::min(1.0, 0.1 + t / 3.0); }, 20},
        GrowthCase{"slow_start_then_limit_per_connection", 16, 32,
                   [](int n, double t) { return 2 * MIB * n * std::min(1.0, 0.1 + t / 3.0); }, 32},
        // 32 MiB/s: the rate has held for two windows 2 s in, when 64 MiB are in and 16 MiB
        // are left, too few to settle and measure a batch (1 s); 320 MiB leave time for all.
        GrowthCase{"file_ends_before_a_batch_could_pay", 16, 32,
                   [](int n, double) { return 2 * MIB * n; }, 16, 80 * MIB},
        // 112 MiB: 48 MiB are left then, time to settle and measure one batch.
        GrowthCase{"file_long_enough_for_one_batch", 16, 32,
                   [](int n, double) { return 2 * MIB * n; }, 20, 112 * MIB},
        GrowthCase{"file_long_enough_for_every_batch", 16, 32,
                   [](int n, double) { return 2 * MIB * n; }, 32, 320 * MIB},
        // A rate that jumps about from window to window, with the batch the growth starts from
        // (8): behind a limit per connection it still grows to the most, below one shared
        // ceiling it stops after the probe. Also when it rises slowly all the while (a
        // connection of a lossy path leaves its loss recovery), as each batch brings its share.
        GrowthCase{"jittery_limit_per_connection", 16, 32,
                   [](int n, double t) { return 2 * MIB * n * Jitter(t); }, 32, ENDLESS,
                   GrowthSettings{}.step},
        GrowthCase{"jittery_shared_ceiling", 16, 32, [](int, double t) { return 35 * MIB * Jitter(t); },
                   24, ENDLESS, GrowthSettings{}.step},
        GrowthCase{"jittery_rising_limit_per_connection", 16, 32,
                   [](int n, double t) { return 2 * MIB * n * (1.0 + t / 10.0) * Jitter(t); }, 32,
                   ENDLESS, GrowthSettings{}.step},
        GrowthCase{"last_batch_smaller", 16, 18, [](int n, double) { return 2 * MIB * n; }, 18},
        GrowthCase{"most_not_above_start", 16, 16, [](int n, double) { return 2 * MIB * n; }, 16},
        GrowthCase{"no_most", 16, 0, [](int n, double) { return 2 * MIB * n; }, 16}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoundTripCase {
  const char* name;
  std::chrono::microseconds roundTrip;
  std::chrono::milliseconds firstBatch;  // after the start
};

class GrowthRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Settle and window of 200 ms: on a far server they last at least five and four round trips
// (a new connection's handshake, request and slow start), so the first batch, after the settle
// and three windows, comes later there, and a near one keeps the short figures.
TEST_P(GrowthRoundTrip, AFarServerGivesConnectionsRoundTripsToSettleAndBeMeasured) {
  const RoundTripCase& param = GetParam();
  CConnectionGrowth growth(16, GrowthSettings{32, 8, 200ms, 200ms});
  const auto start = CConnectionGrowth::TimePoint{} + 1h;
  double stored = 0.0;
  for (auto elapsed = 0ms; elapsed < 5s; elapsed += 10ms) {
    stored += 2 * MIB * growth.Connections() * 0.010;
    if (growth.Look(start + elapsed, static_cast<std::int64_t>(stored), static_cast<std::int64_t>(ENDLESS),
                    param.roundTrip) > 0) {
      EXPECT_EQ(elapsed, param.firstBatch);
      return;
    }
  }
  ADD_FAILURE() << "no batch";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrowthRoundTrip,
    ::testing::Values(RoundTripCase{"unknown", 0us, 800ms}, RoundTripCase{"near", 20000us, 800ms},
                      RoundTripCase{"far", 100000us, 1700ms}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer
