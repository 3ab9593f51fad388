#include "segment_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace transfer {
namespace {

constexpr std::int64_t KIB = 1024;

struct JoinCase {
  const char* name;
  std::int64_t endGameBytes;
  std::chrono::milliseconds silence;
  bool endGameAllowed;
  bool joins;
};

class EndGameJoin : public ::testing::TestWithParam<JoinCase> {};

// Four connections hold ranges too small to split; a fifth one asks for work.
TEST_P(EndGameJoin, OnlyAQuietRangeInASmallTailGetsASecondConnection) {
  const JoinCase& param = GetParam();
  CSegmentPlan plan(1024 * KIB, {}, 256 * KIB, param.endGameBytes, param.silence);
  std::vector<Piece> held;
  for (int i = 0; i < 4; ++i) {
    const std::optional<Piece> piece = plan.Take(param.endGameAllowed);
    ASSERT_TRUE(piece);
    held.push_back(*piece);
  }
  // The first range's connection has kept the fewest bytes: it has the most left.
  ASSERT_EQ(plan.Receive(held[0], 0, 1000).kept, 1000);
  for (std::size_t i = 1; i < held.size(); ++i) {
    ASSERT_EQ(plan.Receive(held[i], held[i].position, 5000).kept, 5000);
  }

  const std::optional<Piece> extra = plan.Take(param.endGameAllowed);
  ASSERT_EQ(extra.has_value(), param.joins);
  if (!param.joins) return;
  EXPECT_EQ(extra->index, held[0].index) << "not the range with the most left";
  EXPECT_NE(extra->slot, held[0].slot);
  EXPECT_EQ(extra->position, 1000) << "the helper must start where the bytes stop";
  EXPECT_EQ(extra->end, plan.End(held[0].index));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndGameJoin,
    ::testing::Values(
        JoinCase{"quiet_range_in_a_small_tail", 16 << 20, std::chrono::milliseconds(0), true, true},
        JoinCase{"more_missing_than_the_tail", 512 * KIB, std::chrono::milliseconds(0), true, false},
        JoinCase{"connection_not_quiet_long_enough", 16 << 20, std::chrono::hours(1), true, false},
        JoinCase{"under_a_shared_limit", 16 << 20, std::chrono::milliseconds(0), false, false},
        JoinCase{"end_game_off", 0, std::chrono::milliseconds(0), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitPointCase {
  const char* name;
  std::int64_t requestBytes;    // what the holder's response asks for (0: all of its range)
  std::int64_t received;        // bytes the holder has kept
  bool cold;                    // the connection asking has no open TCP connection
  std::int64_t coldTailBytes;
  std::optional<std::int64_t> splitAt;  // where the new piece starts; none: no piece
};

class SplitPoint : public ::testing::TestWithParam<SplitPointCase> {};

// One connection holds a 4 MiB range (minimum piece 256 KiB); a second one asks for work. A
// split falls where the holder's response ends when that leaves a piece, so the holder's
// response is not cut; a cold connection takes no split of a small tail.
TEST_P(SplitPoint, FallsWhereTheHoldersResponseEndsAndSparesTheTailFromColdConnections) {
  const SplitPointCase& param = GetParam();
  CSegmentPlan plan(4096 * KIB, {}, 256 * KIB, 0, std::chrono::milliseconds(200), param.coldTailBytes);
  const std::optional<Piece> holder = plan.Take();
  ASSERT_TRUE(holder);
  const std::int64_t asked = plan.Request(*holder, 0, param.requestBytes);
  ASSERT_EQ(asked, param.requestBytes == 0 || param.requestBytes + 256 * KIB > 4096 * KIB
                       ? 4096 * KIB : param.requestBytes);
  ASSERT_EQ(plan.Receive(*holder, 0, param.received).kept, param.received);

  const std::optional<Piece> split = plan.Take(true, param.cold);
  ASSERT_EQ(split.has_value(), param.splitAt.has_value());
  if (!split) return;
  EXPECT_EQ(split->position, *param.splitAt);
  EXPECT_EQ(split->end, 4096 * KIB);
  EXPECT_EQ(plan.End(holder->index), *param.splitAt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPoint,
    ::testing::Values(
        // Half of what is left, inside nobody's response.
        SplitPointCase{"short_response_before_the_middle", 1024 * KIB, 0, false, 0, 2048 * KIB},
        // The middle (2.5 MiB) is inside the response (to 3 MiB): the split waits at its end.
        SplitPointCase{"middle_inside_the_response", 3072 * KIB, 1024 * KIB, false, 0, 3072 * KIB},
        // The response reaches the range's end: nothing else to give than a cut at the middle.
        SplitPointCase{"response_to_the_end_is_cut", 0, 1024 * KIB, false, 0, 2560 * KIB},
        // A response never leaves less than a piece behind it: asked for 3.875 MiB, it asks
        // for the whole range, which is then cut at the middle.
        SplitPointCase{"response_would_leave_less_than_a_piece", 3968 * KIB, 0, false, 0, 2048 * KIB},
        SplitPointCase{"cold_in_the_tail_gets_nothing", 1024 * KIB, 0, true, 4096 * KIB, std::nullopt},
        SplitPointCase{"cold_before_the_tail", 1024 * KIB, 0, true, 1024 * KIB, 2048 * KIB},
        SplitPointCase{"warm_in_the_tail", 1024 * KIB, 0, false, 4096 * KIB, 2048 * KIB}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection that brings the bytes first writes them; the other one, behind, keeps none,
// and the record does not claim what the slow one still holds unwritten.
TEST(EndGameRace, FirstToDeliverWritesAndTheRecordWaitsForTheBuffered) {
  CSegmentPlan plan(1024 * KIB, {}, 1024 * KIB, 16 << 20, std::chrono::milliseconds(0));
  const std::optional<Piece> slow = plan.Take();
  ASSERT_TRUE(slow);
  ASSERT_EQ(plan.Receive(*slow, 0, 1000).kept, 1000);  // buffered, not yet written
  const std::optional<Piece> fast = plan.Take();
  ASSERT_TRUE(fast);
  ASSERT_EQ(fast->position, 1000);
  ASSERT_EQ(plan.Receive(*fast, 1000, 5000).kept, 5000);
  plan.Store(*fast, 6000);
  EXPECT_TRUE(plan.Stored().empty()) << "the slow connection's 1000 bytes are not on disk";

  const Reception late = plan.Receive(*slow, 1000, 700);
  EXPECT_TRUE(late.superseded);
  EXPECT_EQ(late.kept, 0);
  EXPECT_TRUE(plan.Superseded(*slow, 1000));
  EXPECT_FALSE(plan.Superseded(*fast, 6000));
  EXPECT_EQ(plan.DuplicatedBytes(), 700);
  plan.Store(*slow, 1000);
  plan.Release(*slow);
  EXPECT_EQ(plan.Stored(), (std::vector<ByteRange>{{0, 6000}}));
  // A helper that fails before delivering anything leaves the range to the one it helped.
  const std::optional<Piece> helper = plan.Take();
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->position, 6000);
  plan.Release(*helper);
  EXPECT_FALSE(plan.Receive(*fast, 6000, 10).superseded);
}

// Connections of a simulated download, driven in a random order: bytes arrive in random
// amounts, writers flush at random moments, responses fail, connections that are told their
// bytes are taken stop as they would on a progress call.
struct SimConnection {
  std::optional<Piece> piece;
  std::int64_t position = 0;  // next byte to receive
  std::int64_t written = 0;   // bytes before this are on disk
};

struct SimCase {
  const char* name;
  std::int64_t size;
  int connections;
  std::vector<ByteRange> done;
  std::int64_t endGameBytes;
};

class CSimulatedDownload {
 public:
  CSimulatedDownload(const SimCase& param, unsigned seed)
      : param(param), random(seed),
        plan(param.size, param.done, 64 * KIB, param.endGameBytes, std::chrono::milliseconds(0)),
        connections(static_cast<std::size_t>(param.connections)), written(param.done) {}

  // Empty when every step kept the rules; else what went wrong.
  std::string Run() {
    for (int step = 0; step < 200000; ++step) {
      if (plan.Finished()) return Written() == param.size ? "" : "finished with bytes missing";
      SimConnection& connection = connections[random() % connections.size()];
      if (std::string fault = Step(connection); !fault.empty()) return fault;
      const std::vector<ByteRange> stored = plan.Stored();
      std::vector<ByteRange> both = written;
      both.insert(both.end(), stored.begin(), stored.end());
      if (CoveredBytes(NormalizeRanges(both, param.size)) != Written()) {
        return "the record claims bytes not on disk at step " + std::to_string(step);
      }
    }
    return "never finished";
  }

 private:
  std::string Step(SimConnection& connection) {
    if (!connection.piece) {
      connection.piece = plan.Take(true);
      if (connection.piece) connection.position = connection.written = connection.piece->position;
      return "";
    }
    const unsigned action = random() % 100;
    if (action < 60) {
      const std::int64_t count = 1 + static_cast<std::int64_t>(random() % (48 * KIB));
      const Reception reception = plan.Receive(*connection.piece, connection.position, count);
      if (reception.superseded) return Leave(connection);
      connection.position += reception.kept;
      if (reception.kept < count || connection.position == reception.end) return Leave(connection);
      return "";
    }
    if (action < 75) {
      // A full buffer goes to disk while the rest of a read waits in it.
      const std::int64_t held = connection.position - connection.written;
      return Flush(connection, connection.written + (held > 0 ? static_cast<std::int64_t>(random() % (held + 1)) : 0));
    }
    if (action < 80) return Leave(connection);  // a transient failure
    if (action < 90 && plan.Superseded(*connection.piece, connection.position)) {
      return Leave(connection);
    }
    return "";  // quiet
  }

  std::string Flush(SimConnection& connection, std::int64_t until) {
    const ByteRange range{connection.written, until};
    if (range.Size() > 0) {
      const std::int64_t before = Written();
      written.push_back(range);
      written = NormalizeRanges(std::move(written), param.size);
      if (Written() != before + range.Size()) {
        return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.end) +
               " written twice";
      }
    }
    connection.written = until;
    plan.Store(*connection.piece, connection.written);
    return "";
  }

  std::string Leave(SimConnection& connection) {
    std::string fault = Flush(connection, connection.position);
    plan.Release(*connection.piece);
    connection.piece.reset();
    return fault;
  }

  std::int64_t Written() const { return CoveredBytes(written); }

  const SimCase& param;
  std::mt19937 random;
  CSegmentPlan plan;
  std::vector<SimConnection> connections;
  std::vector<ByteRange> written;
};

class EndGameSimulation : public ::testing::TestWithParam<SimCase> {};

TEST_P(EndGameSimulation, EveryByteIsWrittenOnceAndTheRecordNeverRunsAhead) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    CSimulatedDownload download(GetParam(), seed);
    const std::string fault = download.Run();
    ASSERT_TRUE(fault.empty()) << "seed " << seed << ": " << fault;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndGameSimulation,
    ::testing::Values(SimCase{"whole_file_in_the_tail", 1024 * KIB, 6, {}, 16 << 20},
                      SimCase{"many_connections_few_ranges", 300 * KIB, 8, {}, 16 << 20},
                      SimCase{"resume_with_holes", 1024 * KIB, 5,
                              {{0, 100 * KIB}, {400 * KIB, 450 * KIB}, {900 * KIB, 1000 * KIB}},
                              16 << 20},
                      SimCase{"tail_smaller_than_the_file", 2048 * KIB, 4, {}, 256 * KIB},
                      SimCase{"end_game_off", 1024 * KIB, 6, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer
