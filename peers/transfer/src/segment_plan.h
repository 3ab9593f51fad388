// Which connection fetches which bytes. Every segment is [first, end) with stored <= received
// <= end: received bytes are in a connection's buffer or on disk, stored bytes are on disk. A
// connection that needs work gets a segment nobody holds, else the back half of the segment
// with the most bytes left; the holder of that segment stops at its new end.
//
// End-game: when nothing is left to split and the bytes still missing are few, an idle
// connection also fetches the rest of the segment with the most left whose connection has
// kept nothing for a while (a loss recovery), at most one extra connection per segment at a
// time. Whoever delivers a byte first writes it; a connection that finds its next bytes
// already taken stops there. So every byte is written once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "transfer/byte_range.h"

namespace transfer {

struct Piece {
  std::size_t index = 0;
  int slot = 0;               // which of the segment's connections this is
  std::int64_t position = 0;  // first byte still to fetch
  std::int64_t end = 0;       // at the time it was taken; it may shrink later
};

// What became of bytes just received.
struct Reception {
  std::int64_t kept = 0;     // to be written by this connection
  std::int64_t end = 0;      // the segment's end now
  bool superseded = false;   // the other connection has these bytes: this one stops
};

class CSegmentPlan {
 public:
  static constexpr std::int64_t UNKNOWN_END = std::numeric_limits<std::int64_t>::max();
  // Extra connections a segment may get over its life in the end-game.
  static constexpr int MOST_JOINS = 2;

  using Clock = std::chrono::steady_clock;

  // size < 0: unknown until SetSize; the whole file is then one segment. endGameBytes: the
  // end-game starts once no more than this is missing (0: never); it helps a connection that
  // has kept no byte for silence.
  // coldTailBytes: once no more than this is missing, a connection that has lost its TCP
  // connection takes no split (0: it always may); the ones still open finish sooner.
  CSegmentPlan(std::int64_t size, const std::vector<ByteRange>& done, std::int64_t minPiece,
               std::int64_t endGameBytes = 0,
               std::chrono::milliseconds silence = std::chrono::milliseconds(200),
               std::int64_t coldTailBytes = 0);

  void SetSize(std::int64_t size);
  // endGame: whether an idle connection may duplicate the rest of a segment now. cold: the
  // connection asking has lost its TCP connection.
  std::optional<Piece> Take(bool endGame = true, bool cold = false);
  // The piece's connection asks for the bytes from position up to the end this returns: the
  // segment's end, or at most most bytes (0: no bound) when that leaves a piece for another
  // request. A split then falls at that end where it can, so the holder's response is not cut.
  std::int64_t Request(const Piece& piece, std::int64_t position, std::int64_t most);
  // count bytes just received at position by the piece's connection.
  Reception Receive(const Piece& piece, std::int64_t position, std::int64_t count);
  void Store(const Piece& piece, std::int64_t storedUntil);
  // The connection leaves the segment; what it received but did not store is fetched again.
  void Release(const Piece& piece);
  std::int64_t End(std::size_t index) const;
  // The segment is complete, or the other connection has taken the bytes at position: nothing
  // more for this connection to do there.
  bool Superseded(const Piece& piece, std::int64_t position) const;

  // A segment may still get an end-game helper once its connection goes quiet.
  bool MayNeedHelp() const;

  bool Finished() const;
  std::vector<ByteRange> Stored() const;
  std::int64_t StoredBytes() const;
  // Changes whenever more bytes are stored.
  std::uint64_t Version() const;
  // Bytes dropped in the end-game because the other connection had them first.
  std::int64_t DuplicatedBytes() const;

 private:
  static constexpr std::int64_t NONE = -1;
  struct Member {
    bool active = false;
    std::int64_t claimedUntil = 0;   // one past the last byte it kept
    std::int64_t unstored = NONE;    // its first kept byte not yet on disk
    Clock::time_point lastKept{};    // or when it took the segment
    std::int64_t requestedUntil = 0;  // the end of the response under way
  };
  struct Segment {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t received = 0;
    std::int64_t stored = 0;
    Member members[2];
    int joins = 0;
    bool Held() const { return members[0].active || members[1].active; }
    bool Shared() const { return members[0].active && members[1].active; }
    std::int64_t RequestedUntil() const {
      std::int64_t until = 0;
      for (const Member& member : members) {
        if (member.active) until = std::max(until, member.requestedUntil);
      }
      return until;
    }
  };

  static Segment Fresh(std::int64_t first, std::int64_t end);
  static Member Joining() { return Member{true, 0, NONE, Clock::now(), 0}; }
  static void UpdateStored(Segment& segment);
  std::optional<Piece> Join();
  // Bytes no connection has received yet; UNKNOWN_END before the size is known.
  std::int64_t Missing() const;

  mutable std::mutex mutex;
  const std::int64_t minPiece;
  const std::int64_t endGameBytes;
  const std::chrono::milliseconds silence;
  const std::int64_t coldTailBytes;
  std::vector<ByteRange> done;
  std::vector<Segment> segments;
  std::uint64_t version = 0;
  std::int64_t duplicated = 0;
};

}  // namespace transfer
