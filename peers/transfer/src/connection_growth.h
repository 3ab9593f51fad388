// When to add connections beyond the ones a download starts with. A server that limits each
// connection serves more the more connections ask; a link or a server that shares one limit
// does not. So once the rate of the first connections has stopped climbing (a window not above
// the best one before it by a tenth), a batch is added, and after it has settled the rate is
// measured again: the next batch follows only when this one raised the rate by at least half
// of its share (a batch of 8 on top of 16 must add a quarter); once a batch falls short, no
// more come. A batch of 8 rather than 4: the rate of one window on a lossy path or behind a
// server that paces in bursts varies by a tenth or more, as much as a batch of 4's share.
#pragma once

#include <chrono>
#include <cstdint>

#include "transfer/clock.h"

namespace transfer {

struct GrowthSettings {
  int most = 0;  // connections at most; no growth when not above the start count
  int step = 8;  // connections per batch
  std::chrono::milliseconds settle{500};  // new connections connect and leave slow start
  std::chrono::milliseconds window{500};  // the rate is measured over this long
  double share = 0.5;  // of the proportional gain a batch must bring
};

class CConnectionGrowth {
 public:
  using TimePoint = IClock::TimePoint;

  CConnectionGrowth(int connections, GrowthSettings settings);

  // Called while the download runs, with the bytes on disk so far and the bytes still
  // missing; how many connections to add now (0 most of the time). A batch that could not
  // settle and be measured before the download ends at the present rate is not added: it
  // would only move the last bytes onto connections still in their handshake and slow start.
  // roundTrip: about one round trip to the server (0: unknown); on a far server added
  // connections settle and are measured for at least ROUND_TRIPS_TO_SETTLE and
  // ROUND_TRIPS_TO_MEASURE of them, as a handshake, a request and a slow start take round trips.
  int Look(TimePoint now, std::int64_t storedBytes, std::int64_t missingBytes,
           std::chrono::microseconds roundTrip = std::chrono::microseconds(0));
  // What the download should have: the start count plus every batch added.
  int Connections() const { return connections; }

 private:
  enum class Phase { SETTLING, MEASURING, DONE };
  static constexpr int ROUND_TRIPS_TO_SETTLE = 5;
  static constexpr int ROUND_TRIPS_TO_MEASURE = 4;

  const GrowthSettings settings;
  int connections;
  int lastBatch = 0;
  Phase phase = Phase::SETTLING;
  bool started = false;
  TimePoint phaseStart{};
  std::int64_t bytesAtStart = 0;
  double bestRate = -1.0;  // bytes per second of the best window before a batch; < 0 before any
  double plateauSum = 0.0;  // the windows since the rate last climbed
  int plateauWindows = 0;
  double baseRate = 0.0;    // what the batch is measured against
};

}  // namespace transfer
