#include "connection_growth.h"

#include <algorithm>

namespace transfer {

namespace {
// A window this much above the best one before it: the rate still climbs (slow start), and a
// batch now would be credited with the climb of the others. Measured against the best window
// rather than the last one, a rate that jumps about (a lossy path, a server pacing each
// connection in bursts) is not taken for a climb at every rebound.
constexpr double CLIMB = 1.1;
// Windows from the one that set the best rate until the first batch.
constexpr int PLATEAU = 3;
}  // namespace

CConnectionGrowth::CConnectionGrowth(int connections, GrowthSettings settings)
    : settings(settings), connections(connections) {
  if (settings.most <= connections || settings.step < 1) phase = Phase::DONE;
}

int CConnectionGrowth::Look(TimePoint now, std::int64_t storedBytes,
                            std::int64_t missingBytes, std::chrono::microseconds roundTrip) {
  if (phase == Phase::DONE) return 0;
  const IClock::Duration settle = std::max<IClock::Duration>(settings.settle, ROUND_TRIPS_TO_SETTLE * roundTrip);
  const IClock::Duration window = std::max<IClock::Duration>(settings.window, ROUND_TRIPS_TO_MEASURE * roundTrip);
  if (!started) {
    started = true;
    phaseStart = now;
  }
  const auto elapsed = now - phaseStart;
  if (phase == Phase::SETTLING) {
    if (elapsed >= settle) {
      phase = Phase::MEASURING;
      phaseStart = now;
      bytesAtStart = storedBytes;
    }
    return 0;
  }
  if (elapsed < window) return 0;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = static_cast<double>(storedBytes - bytesAtStart) / seconds;
  phaseStart = now;
  bytesAtStart = storedBytes;
  if (lastBatch == 0) {
    if (bestRate < 0.0 || rate > bestRate * CLIMB) {
      bestRate = rate;
      plateauSum = rate;
      plateauWindows = 1;
      return 0;
    }
    // The rate the first connections reach: the mean of the windows since it last climbed,
    // once two in a row have not climbed (one alone may be a pause of a slow start).
    bestRate = std::max(bestRate, rate);
    plateauSum += rate;
    if (++plateauWindows < PLATEAU) return 0;
    baseRate = plateauSum / plateauWindows;
  } else {
    const int before = connections - lastBatch;
    const double wanted = baseRate * settings.share * lastBatch / std::max(before, 1);
    if (rate - baseRate < wanted) {
      phase = Phase::DONE;
      return 0;
    }
    baseRate = rate;
  }
  const double secondsLeft = rate > 0.0 ? static_cast<double>(missingBytes) / rate : 0.0;
  if (secondsLeft < std::chrono::duration<double>(settle + window).count()) {
    phase = Phase::DONE;
    return 0;
  }
  lastBatch = std::min(settings.step, settings.most - connections);
  connections += lastBatch;
  phase = connections >= settings.most ? Phase::DONE : Phase::SETTLING;
  return lastBatch;
}

}  // namespace transfer
