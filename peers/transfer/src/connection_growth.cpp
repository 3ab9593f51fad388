#include "connection_growth.h"

#include <algorithm>

namespace transfer {

namespace {
// Two windows in a row within this factor: the connections a download started with are steady.
constexpr double STEADY = 1.1;
}  // namespace

CConnectionGrowth::CConnectionGrowth(int connections, GrowthSettings settings)
    : settings(settings), connections(connections) {
  if (settings.most <= connections || settings.step < 1) phase = Phase::DONE;
}

int CConnectionGrowth::Look(TimePoint now, std::int64_t storedBytes,
                            std::int64_t missingBytes) {
  if (phase == Phase::DONE) return 0;
  if (!started) {
    started = true;
    phaseStart = now;
  }
  const auto elapsed = now - phaseStart;
  if (phase == Phase::SETTLING) {
    if (elapsed >= settings.settle) {
      phase = Phase::MEASURING;
      phaseStart = now;
      bytesAtStart = storedBytes;
    }
    return 0;
  }
  if (elapsed < settings.window) return 0;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = static_cast<double>(storedBytes - bytesAtStart) / seconds;
  if (lastBatch == 0 && (lastRate < 0.0 || rate > lastRate * STEADY)) {
    // Still in slow start: a batch now would be credited with the rise of the others.
    lastRate = rate;
    phaseStart = now;
    bytesAtStart = storedBytes;
    return 0;
  }
  if (lastBatch > 0) {
    const int before = connections - lastBatch;
    const double wanted = lastRate * settings.share * lastBatch / std::max(before, 1);
    if (rate - lastRate < wanted) {
      phase = Phase::DONE;
      return 0;
    }
  }
  const double secondsLeft = rate > 0.0 ? static_cast<double>(missingBytes) / rate : 0.0;
  if (secondsLeft < 2.0 * std::chrono::duration<double>(settings.settle + settings.window).count()) {
    phase = Phase::DONE;
    return 0;
  }
  lastRate = rate;
  lastBatch = std::min(settings.step, settings.most - connections);
  connections += lastBatch;
  phase = connections >= settings.most ? Phase::DONE : Phase::SETTLING;
  phaseStart = now;
  return lastBatch;
}

}  // namespace transfer
