/*
 * Does set arithmetic on half-open byte ranges, where end is the first byte after the range.
 * NormalizeRanges turns its input into sorted ranges inside the file with a gap between
 * neighbours. The gap and overlap searches run their inputs through it first, so one forward walk
 * is enough for them. CoveredBytes only adds up sizes and leaves the normalizing to its caller.
 */
#include "transfer/byte_range.h"

#include <algorithm>

namespace transfer {

std::vector<ByteRange> NormalizeRanges(std::vector<ByteRange> ranges, std::int64_t size) {
  for (ByteRange& range : ranges) {
    range.first = std::max<std::int64_t>(range.first, 0);
    range.end = std::min(range.end, size);
  }
  // Must follow the clamping, which leaves a range past the end inverted: with size 100, {120,
  // 150} has become {120, 100}.
  std::erase_if(ranges, [](const ByteRange& range) { return range.end <= range.first; });
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  std::vector<ByteRange> joined;
  for (const ByteRange& range : ranges) {
    if (!joined.empty() && range.first <= joined.back().end) {
      // A nested range must not shorten the joined one: {0, 10} and {2, 5} stay {0, 10}.
      joined.back().end = std::max(joined.back().end, range.end);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

std::vector<ByteRange> MissingRanges(const std::vector<ByteRange>& ranges, std::int64_t size) {
  std::vector<ByteRange> missing;
  std::int64_t at = 0;
  for (const ByteRange& range : NormalizeRanges(ranges, size)) {
    if (range.first > at) missing.push_back({at, range.first});
    at = range.end;
  }
  if (at < size) missing.push_back({at, size});
  return missing;
}

std::vector<ByteRange> IntersectRanges(const std::vector<ByteRange>& a,
                                       const std::vector<ByteRange>& b, std::int64_t size) {
  const std::vector<ByteRange> left = NormalizeRanges(a, size);
  const std::vector<ByteRange> right = NormalizeRanges(b, size);
  std::vector<ByteRange> both;
  for (std::size_t i = 0, j = 0; i < left.size() && j < right.size();) {
    const std::int64_t first = std::max(left[i].first, right[j].first);
    const std::int64_t end = std::min(left[i].end, right[j].end);
    if (first < end) both.push_back({first, end});
    // The range that ends first cannot meet a later one of the other list.
    if (left[i].end < right[j].end) {
      ++i;
    } else {
      ++j;
    }
  }
  return both;
}

std::int64_t CoveredBytes(const std::vector<ByteRange>& normalized) {
  std::int64_t bytes = 0;
  for (const ByteRange& range : normalized) bytes += range.Size();
  return bytes;
}

}  // namespace transfer
