#include "speed_meter.h"

#include <algorithm>

namespace xldl {

namespace {
constexpr std::chrono::milliseconds WINDOW{1000};
constexpr std::chrono::milliseconds SAMPLE_SPACING{50};
// A span this short gives no meaningful figure yet.
constexpr std::chrono::milliseconds MINIMUM_SPAN{200};
}  // namespace

void CSpeedMeter::Reset(std::int64_t position, Clock::time_point now) {
  samples.clear();
  samples.push_back({now, position});
  latest = position;
}

void CSpeedMeter::Record(std::int64_t position, Clock::time_point now) {
  latest = position;
  if (samples.empty() || now - samples.back().time >= SAMPLE_SPACING) {
    samples.push_back({now, position});
  }
  while (samples.size() > 2 && now - samples[1].time >= WINDOW) samples.pop_front();
}

std::int64_t CSpeedMeter::BytesPerSecond(Clock::time_point now) const {
  if (samples.empty()) return 0;
  // The newest sample that is at least a window old, else the oldest one.
  std::size_t first = 0;
  while (first + 1 < samples.size() && now - samples[first + 1].time >= WINDOW) ++first;
  const Sample& oldest = samples[first];
  const auto span = std::max<Clock::duration>(now - oldest.time, MINIMUM_SPAN);
  const double seconds = std::chrono::duration<double>(span).count();
  return static_cast<std::int64_t>(static_cast<double>(latest - oldest.position) / seconds);
}

}  // namespace xldl
