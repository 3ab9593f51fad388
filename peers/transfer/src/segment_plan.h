// Which connection fetches which bytes. Every segment is [first, end) with stored <= received
// <= end: received bytes are in a connection's buffer or on disk, stored bytes are on disk. A
// connection that needs work gets a segment nobody holds, else the back half of the segment
// with the most bytes left; the holder of that segment stops at its new end.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "transfer/byte_range.h"

namespace transfer {

struct Piece {
  std::size_t index = 0;
  std::int64_t position = 0;  // first byte still to fetch
  std::int64_t end = 0;       // at the time it was taken; it may shrink later
};

class CSegmentPlan {
 public:
  static constexpr std::int64_t UNKNOWN_END = std::numeric_limits<std::int64_t>::max();

  // size < 0: unknown until SetSize; the whole file is then one segment.
  CSegmentPlan(std::int64_t size, const std::vector<ByteRange>& done, std::int64_t minPiece);

  void SetSize(std::int64_t size);
  std::optional<Piece> Take();
  // How many of count bytes just received at the segment's received position it keeps (the
  // rest lies past the segment's end, which end tells).
  std::int64_t Receive(std::size_t index, std::int64_t count, std::int64_t& end);
  void Store(std::size_t index, std::int64_t storedUntil);
  // The connection leaves the segment; what it received but did not store is fetched again.
  void Release(std::size_t index);
  std::int64_t End(std::size_t index) const;

  bool Finished() const;
  std::vector<ByteRange> Stored() const;
  std::int64_t StoredBytes() const;
  // Changes whenever more bytes are stored.
  std::uint64_t Version() const;

 private:
  struct Segment {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t received = 0;
    std::int64_t stored = 0;
    bool held = false;
  };

  mutable std::mutex mutex;
  const std::int64_t minPiece;
  std::vector<ByteRange> done;
  std::vector<Segment> segments;
  std::uint64_t version = 0;
};

}  // namespace transfer
