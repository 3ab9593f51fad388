// When to add connections beyond the ones a download starts with. A server that limits each
// connection serves more the more connections ask; a link or a server that shares one limit
// does not. So once the rate of the first connections is steady (two windows alike), a batch
// is added, and after it has settled the rate is measured again: the next batch follows only
// when this one raised the rate by at least half of its share (a batch of 4 on top of 16 must
// add an eighth); once a batch falls short, no more come.
#pragma once

#include <chrono>
#include <cstdint>

#include "transfer/clock.h"

namespace transfer {

struct GrowthSettings {
  int most = 0;  // connections at most; no growth when not above the start count
  int step = 4;  // connections per batch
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
  // settle and be measured before the download ends is not added: it would only move the last
  // bytes onto connections still in their handshake and slow start.
  int Look(TimePoint now, std::int64_t storedBytes, std::int64_t missingBytes);
  // What the download should have: the start count plus every batch added.
  int Connections() const { return connections; }

 private:
  enum class Phase { SETTLING, MEASURING, DONE };

  const GrowthSettings settings;
  int connections;
  int lastBatch = 0;
  Phase phase = Phase::SETTLING;
  bool started = false;
  TimePoint phaseStart{};
  std::int64_t bytesAtStart = 0;
  double lastRate = -1.0;  // bytes per second of the last window; < 0 before any
};

}  // namespace transfer
