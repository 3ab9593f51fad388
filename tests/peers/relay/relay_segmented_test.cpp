// The Relay library's web downloads on the segmented transfer core: split and rejoined
// byte-exact, one connection where ranges do not help or are not served, a changed file started
// over, and a kill between two ranges' records resumed from ".mem".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "child_process.h"
#include "claimed_ranges.h"
#include "environment_override.h"
#include "range_server.h"
#include "read_all.h"
#include "relay_transfer_driver.h"
#include "relay_tuning.h"
#include "resume_state.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the server saw connections overlap; answers aborted at once overlap by chance only.
enum class Overlap { SEVERAL, ONE, ANY };

struct RelaySplitCase {
  const char* name;
  std::size_t size;
  TransferSettings settings;
  std::function<void(RangeServerFile&)> serve;  // faults of the server
  Overlap overlap;
  int requests;           // exactly this many requests, 0: any
  bool newVersion;        // the saved file is the server's new version
  bool refetches;         // whole answers or a new version: more than the file is sent
};

TransferSettings MeasuredSplit() {
  TransferSettings settings = SplitAtOnce(4);
  settings.http.splitBelowBytesPerSecond = 64e6;
  return settings;
}

// Never slow enough for a measured split: only the handshake rule can split.
TransferSettings NeverSlow(std::chrono::microseconds splitAtOnceHandshake) {
  TransferSettings settings = SplitAtOnce(4);
  settings.http.splitBelowBytesPerSecond = 1.0;
  settings.http.splitAtOnceHandshake = splitAtOnceHandshake;
  return settings;
}

TransferSettings OneConnection() {
  TransferSettings settings = SplitAtOnce(1);
  return settings;
}

class RelaySplitAndRejoin : public ::testing::TestWithParam<RelaySplitCase> {};

TEST_P(RelaySplitAndRejoin, TheSavedFileIsByteExactAndNoSideFileStays) {
  const RelaySplitCase& param = GetParam();
  const std::string content = RandomBytes(param.size, 23);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(2);  // the connections overlap
  if (param.serve) param.serve(served);
  CRangeServer server(served);
  test_support::CTempFolder folder("relay-segments-");
  const fs::path target = folder / "game.bin";

  CRelayRun run(server.Url(), target, param.settings);
  const RelayRunResult result = run.Await();

  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_EQ(result.info.status, RELAY_TASK_COMPLETE);
  EXPECT_EQ(result.info.totalSize, static_cast<std::int64_t>(param.size));
  EXPECT_EQ(result.info.received, static_cast<std::int64_t>(param.size));
  const std::string saved = test_support::ReadAll(target);
  const std::string expected = param.newVersion ? CRangeServer::NewVersionOf(content) : content;
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected) << "the rejoined bytes differ";
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"game.bin"});
  if (param.overlap == Overlap::SEVERAL) {
    EXPECT_GT(server.MostAtOnce(), 1);
  }
  if (param.overlap == Overlap::ONE) {
    EXPECT_EQ(server.MostAtOnce(), 1);
  }
  if (param.requests != 0) {
    EXPECT_EQ(server.Requests(), param.requests);
  }
  // What a connection had received past a range another one took is the only waste.
  if (!param.refetches) {
    EXPECT_LT(server.BodyBytesSent(), param.size + 2 * RELAY_MIB);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelaySplitAndRejoin,
    ::testing::Values(
        RelaySplitCase{"split_at_once", 8 * RELAY_MIB + 12345, SplitAtOnce(4), nullptr,
                       Overlap::SEVERAL, 0, false, false},
        // A slow first connection hands its prefix over after the measuring window.
        RelaySplitCase{"split_when_slow", 12 * RELAY_MIB, MeasuredSplit(),
                       [](RangeServerFile& f) { f.pause = std::chrono::milliseconds(4); },
                       Overlap::SEVERAL, 0, false, false},
        // A server as far as its handshake says (every loopback handshake takes a microsecond)
        // is split before any measuring; with the rule off the same server stays on one.
        RelaySplitCase{"far_server_split_at_once", 12 * RELAY_MIB,
                       NeverSlow(std::chrono::microseconds(1)), nullptr, Overlap::SEVERAL, 0,
                       false, false},
        RelaySplitCase{"near_server_stays_on_one", 12 * RELAY_MIB,
                       NeverSlow(std::chrono::microseconds(0)), nullptr, Overlap::ONE, 1, false,
                       false},
        RelaySplitCase{"small_file_one_connection", 512 * 1024, SplitAtOnce(4), nullptr,
                       Overlap::ONE, 1, false, false},
        RelaySplitCase{"server_without_ranges", 4 * RELAY_MIB, SplitAtOnce(4),
                       [](RangeServerFile& f) { f.ranges = false; }, Overlap::ONE, 1, false, false},
        RelaySplitCase{"one_connection_setting", 4 * RELAY_MIB, OneConnection(), nullptr,
                       Overlap::ONE, 1, false, false},
        RelaySplitCase{"second_request_ignores_range", 4 * RELAY_MIB, SplitAtOnce(4),
                       [](RangeServerFile& f) { f.ignoreRange = [](int n) { return n == 2; }; },
                       Overlap::ANY, 0, false, true},
        // Ranges only on the first answer: one connection fetches it whole again.
        RelaySplitCase{"every_later_request_ignores_range", 4 * RELAY_MIB, SplitAtOnce(4),
                       [](RangeServerFile& f) { f.ignoreRange = [](int n) { return n >= 2; }; },
                       Overlap::ANY, 0, false, true},
        // The file changes between the first connection and the others: it starts over and
        // holds the new version only.
        RelaySplitCase{"validator_changes_between_connections", 4 * RELAY_MIB, SplitAtOnce(4),
                       [](RangeServerFile& f) { f.newVersion = [](int n) { return n >= 2; }; },
                       Overlap::ANY, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelayTuning, TheEnvironmentSetsConnectionsAndTheSplitRateWithinBounds) {
  const struct {
    const char* connections;  // nullptr: unset
    const char* splitBelow;
    int wantConnections;
    double wantSplitBelow;
  } cases[] = {
      {nullptr, nullptr, 16, 64e6},
      {"4", "0", 4, 0.0},
      {"1", "10", 1, 10e6},
      {"99", nullptr, 32, 64e6},
      {"0", "-1", 16, 64e6},
      {"4x", "", 16, 64e6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.connections ? c.connections : "unset") + " / " +
                 (c.splitBelow ? c.splitBelow : "unset"));
    for (const auto& [name, value] : {std::pair{"NUVO_RELAY_CONNECTIONS", c.connections},
                                      std::pair{"NUVO_RELAY_SPLIT_BELOW_MBPS", c.splitBelow}}) {
      if (value != nullptr) {
        test_support::SetEnvironment(name, value);
      } else {
        test_support::UnsetEnvironment(name);
      }
    }
    TransferSettings settings;
    ApplyEnvironment(settings);
    EXPECT_EQ(settings.http.connections, c.wantConnections);
    EXPECT_DOUBLE_EQ(settings.http.splitBelowBytesPerSecond, c.wantSplitBelow);
  }
  test_support::UnsetEnvironment("NUVO_RELAY_CONNECTIONS");
  test_support::UnsetEnvironment("NUVO_RELAY_SPLIT_BELOW_MBPS");
}

TEST(RelaySegmentFailure, AFailingRangeGivesTheSingleConnectionReason) {
  const std::string content = RandomBytes(4 * RELAY_MIB, 29);
  RangeServerFile served;
  served.content = content;
  // The first answer names the file; every range after it is missing.
  served.failWith = [](int n) { return n >= 2 ? 404 : 0; };
  CRangeServer server(served);
  test_support::CTempFolder folder("relay-segments-");
  const fs::path target = folder / "game.bin";

  CRelayRun run(server.Url(), target, SplitAtOnce(4));
  const RelayRunResult result = run.Await();

  EXPECT_EQ(result.event, RELAY_EVENT_REFUSED);
  EXPECT_EQ(result.info.status, RELAY_TASK_FAILED);
  EXPECT_EQ(result.failReason, "HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(target)) << "an incomplete file under the target's name";
}

// A stop mid-way keeps the working file with its ranges recorded, and the next start goes on
// from them over several connections.
TEST(RelaySegmentStop, AStoppedDownloadKeepsItsRangesAndTheNextStartGoesOn) {
  const std::string content = RandomBytes(8 * RELAY_MIB, 37);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(15);
  CRangeServer server(served);
  test_support::CTempFolder folder("relay-stop-");
  const fs::path target = folder / "game.bin";
  const CResumeFiles files(target);
  std::int64_t covered = 0;
  {
    CRelayTransfer transfer(1, server.Url(), target, nullptr, nullptr, SplitAtOnce(4));
    ASSERT_TRUE(transfer.Start());
    RelayTaskInfo info{};
    for (int i = 0; i < 1000 && info.received < 2 * RELAY_MIB; ++i) {  // 20 s at most
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      transfer.Snapshot(info);
    }
    transfer.Stop();
    transfer.Snapshot(info);
    ASSERT_EQ(info.status, RELAY_TASK_STOPPED);
    ASSERT_LT(info.received, static_cast<std::int64_t>(content.size())) << "finished before the stop";
    const std::optional<SegmentResume> kept = files.ResumeSegments(server.Url());
    ASSERT_TRUE(kept) << "no ranges recorded at the stop";
    covered = transfer::CoveredBytes(kept->done);
    EXPECT_EQ(covered, info.received);
  }
  EXPECT_FALSE(fs::exists(target));

  const std::size_t sentBefore = server.BodyBytesSent();
  CRelayRun resume(server.Url(), target, SplitAtOnce(4));
  const RelayRunResult result = resume.Await();
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_EQ(result.info.resumedFrom, covered);
  const auto fetched = static_cast<std::int64_t>(server.BodyBytesSent() - sentBefore);
  const std::int64_t missing = static_cast<std::int64_t>(content.size()) - covered;
  EXPECT_GE(fetched, missing);
  EXPECT_LT(fetched, missing + 1 * RELAY_MIB);
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "the resumed file differs";
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"game.bin"});
}

// A child downloading over four connections is killed once ".mem" records two ranges holding
// half the file; what it records is on disk, and the resume fetches what it lacks (and no more
// than the split waste), the ranges beyond the unbroken run included.
TEST(RelayKillBetweenRangeRecords, ResumeFetchesOnlyUnrecordedBytes) {
  const std::string content = RandomBytes(8 * RELAY_MIB, 31);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(15);
  CRangeServer server(served);
  test_support::CTempFolder folder("relay-kill-");
  const fs::path target = folder / "game.bin";
  const std::string url = server.Url();
  const std::string targetText = target.string();
  test_support::CChildProcess child({.argv = {RELAY_TEST_CHILD, url, targetText, "4"}});
  ASSERT_TRUE(child.Started());
  const CResumeFiles files(target);
  std::optional<SegmentResume> recorded;
  for (int i = 0; i < 1000; ++i) {  // 20 s at most
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    recorded = files.ResumeSegments(url);
    if (recorded && recorded->done.size() >= 2 &&
        transfer::CoveredBytes(recorded->done) >= 4 * RELAY_MIB) {
      break;
    }
  }
  const bool ranBefore = child.Running();
  child.Kill();
  ASSERT_TRUE(child.WaitFor(std::chrono::seconds(10)));
  ASSERT_TRUE(ranBefore && !child.ExitCode()) << "the child finished before the kill";
  recorded = files.ResumeSegments(url);
  ASSERT_TRUE(recorded && recorded->done.size() >= 2) << "the child never recorded two ranges";

  const std::string kept = test_support::ReadAll(files.Working());
  for (const transfer::ByteRange& range : recorded->done) {
    ASSERT_LE(range.end, static_cast<std::int64_t>(kept.size()));
    EXPECT_EQ(kept.compare(range.first, range.Size(), content, range.first, range.Size()), 0)
        << "recorded range " << range.first << "-" << range.end << " is not on disk";
  }
  const std::int64_t covered = transfer::CoveredBytes(recorded->done);
  ASSERT_LT(covered, static_cast<std::int64_t>(content.size()));

  const std::size_t sentBefore = server.BodyBytesSent();
  CRelayRun resume(url, target, SplitAtOnce(4));
  const RelayRunResult result = resume.Await();
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "the resumed file differs";
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"game.bin"});
  const auto fetched = static_cast<std::int64_t>(server.BodyBytesSent() - sentBefore);
  EXPECT_GE(fetched, static_cast<std::int64_t>(content.size()) - covered);
  EXPECT_LT(fetched, static_cast<std::int64_t>(content.size()) - covered + 1 * RELAY_MIB);
}

// ".mem" as a segmented run writes it: the unbroken run from 0, then one line per range beyond.
std::string MemText(const std::vector<transfer::ByteRange>& claimed) {
  std::size_t next = 0;
  std::int64_t run = 0;
  if (!claimed.empty() && claimed.front().first == 0) {
    run = claimed.front().end;
    next = 1;
  }
  std::string text = std::to_string(run) + "\n";
  for (; next < claimed.size(); ++next) {
    text += std::to_string(claimed[next].first) + "-" + std::to_string(claimed[next].end) + "\n";
  }
  return text;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A working file that lacks some of what ".mem" claims (cut back, or a hole where a range
// should be) keeps what it holds and fetches the rest: neither the claims taken on trust nor a
// start over.
class RelayClaimedRanges : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(RelayClaimedRanges, ResumeKeepsWhatTheFileHoldsAndFetchesTheRest) {
  const ClaimCase& param = GetParam();
  test_support::CTempFolder folder("relay-claims-");
  if (param.needsHoles && !HolesAreTold(folder.Path())) {
    GTEST_SKIP() << "the file system here does not tell holes from data";
  }
  const std::string content = RandomBytes(CLAIMED_FILE_SIZE, 41);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(2);  // splits fall before much is sent past them
  CRangeServer server(served);
  const fs::path target = folder / "game.bin";
  const CResumeFiles files(target);
  ASSERT_TRUE(files.WriteDescriptor({server.Url(), "\"v1\"", CLAIMED_FILE_SIZE}));
  WriteText(target.string() + ".mem", MemText(param.claimed));
  ASSERT_TRUE(WriteClaimedWorkingFile(files.Working(), content, param));

  CRelayRun resume(server.Url(), target, SplitAtOnce(4));
  const RelayRunResult result = resume.Await();
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "the resumed file differs";
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"game.bin"});
  const auto fetched = static_cast<std::int64_t>(server.BodyBytesSent());
  const std::int64_t missing = CLAIMED_FILE_SIZE - KeptBytes(param);
  EXPECT_GE(fetched, missing);
  EXPECT_LT(fetched, missing + 2 * RELAY_MIB) << "bytes the working file held were fetched again";
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayClaimedRanges, ::testing::ValuesIn(ClaimCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What ".mem" claims: the run from 0 on its first line, a range on each further one.
std::vector<transfer::ByteRange> MemClaims(const std::string& text) {
  std::vector<transfer::ByteRange> claims;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const std::size_t dash = line.find('-');
    if (claims.empty() && dash == std::string::npos) {
      claims.push_back({0, std::stoll(line)});
    } else if (dash != std::string::npos) {
      claims.push_back({std::stoll(line.substr(0, dash)), std::stoll(line.substr(dash + 1))});
    }
  }
  return claims;
}

// One connection hands over to several: when the first of their bytes arrives, ".mem" claims
// only what the working file holds (the run the one connection wrote), so a kill then resumes
// nothing that is not there.
TEST(RelayHandOver, MemClaimsOnlyBytesOnDiskBeforeTheFirstSegmentByte) {
  const std::string content = RandomBytes(8 * RELAY_MIB, 43);
  test_support::CTempFolder folder("relay-hand-over-");
  const fs::path target = folder / "game.bin";
  const CResumeFiles files(target);
  std::mutex mutex;
  int looked = 0;
  std::vector<std::string> faults;
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(1);
  served.beforeFirstByte = [&](int number, std::int64_t offset) {
    if (number < 2) return;  // the single connection's own response
    // The record first: what it claims was written before it, so before the file is read.
    const std::vector<transfer::ByteRange> claims =
        MemClaims(test_support::ReadAll(target.string() + ".mem"));
    // A late end-game request may come once the file has moved to the target.
    if (!fs::exists(files.Working())) return;
    const std::string kept = test_support::ReadAll(files.Working());
    std::lock_guard<std::mutex> lock(mutex);
    ++looked;
    for (const transfer::ByteRange& range : claims) {
      if (range.end > static_cast<std::int64_t>(kept.size()) ||
          kept.compare(range.first, range.Size(), content, range.first, range.Size()) != 0) {
        faults.push_back("before byte " + std::to_string(offset) + ": claimed " +
                         std::to_string(range.first) + "-" + std::to_string(range.end) +
                         " is not on disk");
      }
    }
  };
  CRangeServer server(served);
  for (TransferSettings settings : {SplitAtOnce(4), MeasuredSplit()}) {
    SCOPED_TRACE(settings.http.splitBelowBytesPerSecond > 0 ? "measured split" : "split at once");
    fs::remove(target);
    CRelayRun run(server.Url(), target, settings);
    const RelayRunResult result = run.Await();
    ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
    EXPECT_TRUE(test_support::ReadAll(target) == content) << "the file differs";
  }
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GT(looked, 1) << "no segmented connection came";
  EXPECT_TRUE(faults.empty()) << faults.front();
}

}  // namespace
