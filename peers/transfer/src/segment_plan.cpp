/*
 * Shares a file out among connections as segments, under one mutex. Take hands out a free segment
 * or splits a held one, Receive counts arriving bytes, Store records those written to the file,
 * and Release gives the segment back. In each segment first <= stored <= received <= end holds.
 * Segments are appended and never removed, so an index stays valid.
 */
#include "segment_plan.h"

#include <algorithm>

namespace transfer {

CSegmentPlan::CSegmentPlan(std::int64_t size, const std::vector<ByteRange>& doneRanges,
                           std::int64_t minPiece)
    : minPiece(std::max<std::int64_t>(minPiece, 1)) {
  if (size < 0) {
    segments.push_back({0, UNKNOWN_END, 0, 0, false});
    return;
  }
  done = NormalizeRanges(doneRanges, size);
  for (const ByteRange& range : MissingRanges(done, size)) {
    segments.push_back({range.first, range.end, range.first, range.first, false});
  }
}

void CSegmentPlan::SetSize(std::int64_t size) {
  std::lock_guard<std::mutex> lock(mutex);
  for (Segment& segment : segments) {
    // The end never falls below what was already received.
    if (segment.end == UNKNOWN_END) segment.end = std::max(size, segment.received);
  }
}

std::optional<Piece> CSegmentPlan::Take() {
  std::lock_guard<std::mutex> lock(mutex);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Segment& segment = segments[i];
    if (!segment.held && segment.received < segment.end) {
      segment.held = true;
      return Piece{i, segment.received, segment.end};
    }
  }
  std::size_t widest = segments.size();
  std::int64_t widestLeft = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    // With no known end there is no middle to split at.
    if (segment.end == UNKNOWN_END) continue;
    const std::int64_t left = segment.end - segment.received;
    if (segment.held && left > widestLeft) {
      widest = i;
      widestLeft = left;
    }
  }
  // Splitting needs room for two pieces of minPiece, so neither half is smaller.
  if (widest == segments.size() || widestLeft < 2 * minPiece) return std::nullopt;
  Segment& holder = segments[widest];
  // With received 1000 and end 9000 the middle is 5000: the holder keeps 1000-5000 and the caller
  // gets 5000-9000.
  const std::int64_t middle = holder.received + widestLeft / 2;
  segments.push_back({middle, holder.end, middle, middle, true});
  segments[widest].end = middle;  // holder may be a dangling reference after push_back
  return Piece{segments.size() - 1, middle, segments.back().end};
}

std::int64_t CSegmentPlan::Receive(std::size_t index, std::int64_t count, std::int64_t& end) {
  std::lock_guard<std::mutex> lock(mutex);
  Segment& segment = segments[index];
  // Bytes past the end, which a split may have moved, are not counted.
  const std::int64_t kept = std::clamp<std::int64_t>(segment.end - segment.received, 0, count);
  segment.received += kept;
  end = segment.end;
  return kept;
}

void CSegmentPlan::Store(std::size_t index, std::int64_t storedUntil) {
  std::lock_guard<std::mutex> lock(mutex);
  Segment& segment = segments[index];
  // The clamp keeps stored from moving back or passing received.
  segment.stored = std::clamp(storedUntil, segment.stored, segment.received);
  ++version;
}

void CSegmentPlan::Release(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  Segment& segment = segments[index];
  // Bytes received but not stored are given up, and the next holder fetches them again.
  segment.received = segment.stored;
  segment.held = false;
}

std::int64_t CSegmentPlan::End(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex);
  return segments[index].end;
}

bool CSegmentPlan::Finished() const {
  std::lock_guard<std::mutex> lock(mutex);
  return std::all_of(segments.begin(), segments.end(), [](const Segment& segment) {
    return segment.end != UNKNOWN_END && segment.stored == segment.end;
  });
}

std::vector<ByteRange> CSegmentPlan::Stored() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<ByteRange> ranges = done;
  // A segment with nothing stored adds an empty range, which NormalizeRanges drops.
  for (const Segment& segment : segments) ranges.push_back({segment.first, segment.stored});
  return NormalizeRanges(std::move(ranges), UNKNOWN_END);
}

std::int64_t CSegmentPlan::StoredBytes() const { return CoveredBytes(Stored()); }

std::uint64_t CSegmentPlan::Version() const {
  std::lock_guard<std::mutex> lock(mutex);
  return version;
}

}  // namespace transfer
