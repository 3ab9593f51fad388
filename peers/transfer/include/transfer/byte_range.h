// Byte ranges of a file, [first, end), and the arithmetic the segmented download needs on them.
#pragma once

#include <cstdint>
#include <vector>

namespace transfer {

struct ByteRange {
  std::int64_t first = 0;
  std::int64_t end = 0;  // one past the last byte

  std::int64_t Size() const { return end - first; }
  bool operator==(const ByteRange&) const = default;
};

// Sorted, overlaps and neighbours joined, clipped to [0, size), empty ranges dropped.
std::vector<ByteRange> NormalizeRanges(std::vector<ByteRange> ranges, std::int64_t size);
// What [0, size) still lacks once ranges are there.
std::vector<ByteRange> MissingRanges(const std::vector<ByteRange>& ranges, std::int64_t size);
// The bytes in both a and b, normalized (within [0, size)).
std::vector<ByteRange> IntersectRanges(const std::vector<ByteRange>& a,
                                       const std::vector<ByteRange>& b, std::int64_t size);
std::int64_t CoveredBytes(const std::vector<ByteRange>& normalized);

}  // namespace transfer
