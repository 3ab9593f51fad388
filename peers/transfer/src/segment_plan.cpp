/*
 * Shares a file out among connections as segments, and tracks for each how far bytes were received
 * and how far they were stored. A connection gets a piece from Take, announces each request with
 * Request, passes arriving bytes through Receive, reports writes with Store and gives the piece
 * back with Release. One mutex guards this state. Segments are only appended, so the index in a
 * Piece stays valid, but a segment's end can shrink while it is being fetched.
 */
#include "segment_plan.h"

#include <algorithm>

namespace transfer {

// With minPiece at least 1, Take splits only segments with two or more bytes left, so neither half
// is empty.
CSegmentPlan::CSegmentPlan(std::int64_t size, const std::vector<ByteRange>& doneRanges,
                           std::int64_t minPiece, std::int64_t endGameBytes,
                           std::chrono::milliseconds silence, std::int64_t coldTailBytes)
    : minPiece(std::max<std::int64_t>(minPiece, 1)),
      endGameBytes(std::max<std::int64_t>(endGameBytes, 0)), silence(silence),
      coldTailBytes(std::max<std::int64_t>(coldTailBytes, 0)) {
  // With the size unknown, one open-ended segment covers the file until SetSize closes it.
  if (size < 0) {
    segments.push_back(Fresh(0, UNKNOWN_END));
    return;
  }
  done = NormalizeRanges(doneRanges, size);
  for (const ByteRange& range : MissingRanges(done, size)) segments.push_back(Fresh(range.first, range.end));
}

CSegmentPlan::Segment CSegmentPlan::Fresh(std::int64_t first, std::int64_t end) {
  Segment segment;
  segment.first = first;
  segment.end = end;
  segment.received = first;
  segment.stored = first;
  return segment;
}

void CSegmentPlan::UpdateStored(Segment& segment) {
  // Everything before the lowest unwritten byte is stored: with 100 received and a member's
  // unwritten bytes starting at 60, stored is 60.
  std::int64_t lowest = segment.received;
  for (const Member& member : segment.members) {
    if (member.active && member.unstored != NONE) lowest = std::min(lowest, member.unstored);
  }
  // The lower bound keeps stored from moving back.
  segment.stored = std::clamp(lowest, segment.stored, segment.received);
}

void CSegmentPlan::SetSize(std::int64_t size) {
  std::lock_guard<std::mutex> lock(mutex);
  for (Segment& segment : segments) {
    // The end is never set below what has already been received.
    if (segment.end == UNKNOWN_END) segment.end = std::max(size, segment.received);
  }
}

// Called with the mutex held.
std::int64_t CSegmentPlan::Missing() const {
  std::int64_t missing = 0;
  for (const Segment& segment : segments) {
    if (segment.end == UNKNOWN_END) return UNKNOWN_END;
    missing += segment.end - segment.received;
  }
  return missing;
}

// Tries the cheapest help first: a segment nobody holds, then the back part of a held one, and
// last, if endGame allows, a second connection on the same bytes.
std::optional<Piece> CSegmentPlan::Take(bool endGame, bool cold) {
  std::lock_guard<std::mutex> lock(mutex);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Segment& segment = segments[i];
    if (!segment.Held() && segment.received < segment.end) {
      segment.members[0] = Joining();
      return Piece{i, 0, segment.received, segment.end};
    }
  }
  // Near the end a cold connection gets no split, as its handshake and slow start could outlast
  // the few bytes left.
  if (cold && Missing() <= coldTailBytes) return endGame ? Join() : std::nullopt;
  // The split goes to the segment that gives the most, halved where the holder's response
  // would be cut: a cut response closes its connection, and the next one it opens starts cold.
  std::size_t widest = segments.size();
  std::int64_t middle = 0;
  std::int64_t bestScore = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    const std::int64_t left = segment.end - segment.received;
    if (!segment.Held() || segment.end == UNKNOWN_END || left < 2 * minPiece) continue;
    std::int64_t point = segment.received + left / 2;
    bool cuts = point < segment.RequestedUntil();
    // With 0 received, end 100 and 80 requested, the middle 50 would cut the response. If minPiece
    // is 10, the split moves to 80 and scores 20; if it is 30, the split stays at 50 and its 50
    // bytes score half, 25.
    if (cuts && segment.end - segment.RequestedUntil() >= minPiece) {
      point = segment.RequestedUntil();
      cuts = false;
    }
    const std::int64_t score = cuts ? (segment.end - point) / 2 : segment.end - point;
    if (score > bestScore) {
      widest = i;
      middle = point;
      bestScore = score;
    }
  }
  if (widest == segments.size()) return endGame ? Join() : std::nullopt;
  // The holder isn't told of the split; it meets its shorter end in the next Receive or End.
  Segment back = Fresh(middle, segments[widest].end);
  back.members[0] = Joining();
  segments.push_back(back);
  segments[widest].end = middle;  // a reference into segments would dangle after push_back
  return Piece{segments.size() - 1, 0, middle, segments.back().end};
}

// Called with the mutex held.
std::optional<Piece> CSegmentPlan::Join() {
  // An unknown size counts as more than any tail.
  if (endGameBytes == 0 || Missing() > endGameBytes) return std::nullopt;
  const Clock::time_point quietSince = Clock::now() - silence;
  std::size_t slowest = segments.size();
  std::int64_t slowestLeft = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    const std::int64_t left = segment.end - segment.received;
    // If neither slot is active this picks the second, which does no harm because Held is tested
    // below.
    const Member& holder = segment.members[segment.members[0].active ? 0 : 1];
    // Among segments with a single holder that has kept nothing for the silence time, the one with
    // the most bytes left wins.
    if (segment.Held() && !segment.Shared() && segment.joins < MOST_JOINS && left > slowestLeft &&
        holder.lastKept <= quietSince) {
      slowest = i;
      slowestLeft = left;
    }
  }
  if (slowest == segments.size()) return std::nullopt;
  Segment& segment = segments[slowest];
  const int slot = segment.members[0].active ? 1 : 0;
  segment.members[slot] = Joining();
  ++segment.joins;
  // Both connections now fetch from the same byte, and Receive accepts whichever delivers it
  // first.
  return Piece{slowest, slot, segment.received, segment.end};
}

std::int64_t CSegmentPlan::Request(const Piece& piece, std::int64_t position, std::int64_t most) {
  std::lock_guard<std::mutex> lock(mutex);
  Segment& segment = segments[piece.index];
  std::int64_t until = segment.end;
  // A request is capped only if at least minPiece remains after it. With most 100 and minPiece 20,
  // 110 bytes are asked for at once, but 130 as 100 and then 30. A most of zero means no cap.
  if (segment.end != UNKNOWN_END && most > 0 && segment.end - position >= most + minPiece) {
    until = position + most;
  }
  segment.members[piece.slot].requestedUntil = until;
  return until;
}

Reception CSegmentPlan::Receive(const Piece& piece, std::int64_t position, std::int64_t count) {
  std::lock_guard<std::mutex> lock(mutex);
  Segment& segment = segments[piece.index];
  Member& member = segment.members[piece.slot];
  Reception reception;
  reception.end = segment.end;
  // Behind: the other connection delivered these bytes first. Ahead: it lost bytes it had
  // taken, and these would leave a hole.
  if (position != segment.received) {
    reception.superseded = true;
    duplicated += count;
    return reception;
  }
  // The end may have shrunk since the request: with 90 received and end 100, a block of 16 keeps
  // 10.
  reception.kept = std::clamp<std::int64_t>(segment.end - segment.received, 0, count);
  if (reception.kept > 0) {
    // Marks the first byte taken but not yet written; later blocks leave it alone until Store
    // moves or clears it.
    if (member.unstored == NONE) member.unstored = segment.received;
    segment.received += reception.kept;
    member.claimedUntil = segment.received;
    member.lastKept = Clock::now();
  }
  return reception;
}

void CSegmentPlan::Store(const Piece& piece, std::int64_t storedUntil) {
  std::lock_guard<std::mutex> lock(mutex);
  Segment& segment = segments[piece.index];
  Member& member = segment.members[piece.slot];
  if (member.unstored != NONE) {
    // With bytes 40 to 100 unwritten, storing until 70 moves the mark to 70, and storing until 100
    // clears it.
    member.unstored = storedUntil >= member.claimedUntil ? NONE : std::max(member.unstored, storedUntil);
  }
  UpdateStored(segment);
  ++version;
}

// Store must come first, or bytes already written would be counted as missing and fetched again.
void CSegmentPlan::Release(const Piece& piece) {
  std::lock_guard<std::mutex> lock(mutex);
  Segment& segment = segments[piece.index];
  Member& member = segment.members[piece.slot];
  // Bytes it had taken but not written are missing again.
  if (member.unstored != NONE) segment.received = std::min(segment.received, member.unstored);
  member = Member{};
  // The member is cleared above so that Held sees only the other one. With nobody left, the next
  // Take resumes at the stored end.
  if (!segment.Held()) segment.received = segment.stored;
  UpdateStored(segment);
}

std::int64_t CSegmentPlan::End(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex);
  return segments[index].end;
}

bool CSegmentPlan::Superseded(const Piece& piece, std::int64_t position) const {
  std::lock_guard<std::mutex> lock(mutex);
  const Segment& segment = segments[piece.index];
  // Tells a stalled connection, which gets no bytes and so never reaches Receive, that its work is
  // done or was overtaken.
  return position != segment.received || segment.received >= segment.end;
}

bool CSegmentPlan::MayNeedHelp() const {
  std::lock_guard<std::mutex> lock(mutex);
  if (endGameBytes == 0) return false;
  // These are Join's conditions without the silence and tail size, so an idle connection keeps
  // waiting while a holder might still stall.
  return std::any_of(segments.begin(), segments.end(), [](const Segment& segment) {
    return segment.Held() && !segment.Shared() && segment.joins < MOST_JOINS &&
           segment.end != UNKNOWN_END && segment.received < segment.end;
  });
}

bool CSegmentPlan::Finished() const {
  std::lock_guard<std::mutex> lock(mutex);
  return std::all_of(segments.begin(), segments.end(), [](const Segment& segment) {
    // Tests stored, not received, so bytes still waiting to be written hold this back. With no
    // segments the file was complete from the start.
    return segment.end != UNKNOWN_END && segment.stored == segment.end;
  });
}

std::vector<ByteRange> CSegmentPlan::Stored() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<ByteRange> ranges = done;
  for (const Segment& segment : segments) ranges.push_back({segment.first, segment.stored});
  return NormalizeRanges(std::move(ranges), UNKNOWN_END);
}

// Takes no lock here: Stored locks the mutex itself, and it must not be locked twice by one
// thread.
std::int64_t CSegmentPlan::StoredBytes() const { return CoveredBytes(Stored()); }

std::uint64_t CSegmentPlan::Version() const {
  std::lock_guard<std::mutex> lock(mutex);
  return version;
}

std::int64_t CSegmentPlan::DuplicatedBytes() const {
  std::lock_guard<std::mutex> lock(mutex);
  return duplicated;
}

}  // namespace transfer
