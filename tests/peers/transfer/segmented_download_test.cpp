#include "transfer/segmented_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "child_process.h"
#include "range_server.h"
#include "read_all.h"
#include "temp_folder.h"
#include "transfer/file_calls.h"
#include "transfer/range_journal.h"

namespace transfer {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t MIB = 1 << 20;
const char* const LAST_MODIFIED = "Tue, 01 Dec 2026 10:00:00 GMT";

// Records what the download reports; the journal goes to a file when a path is given.
class CObserver final : public ISegmentObserver {
 public:
  explicit CObserver(std::string journalPath = {}) : journalPath(std::move(journalPath)) {}
  const std::atomic<bool>& StopFlag() const override { return stop; }
  void OnStarted(std::int64_t, std::int64_t total) override { started = total; }
  void OnProgress(std::int64_t) override {}
  void OnRecord(const RemoteFile& remote, const std::vector<ByteRange>& done) override {
    if (onRecord) onRecord(remote, done);
    ++records;
    if (!journalPath.empty()) WriteRangeJournal(journalPath, {"link", remote, done}, false);
  }
  void Pay(std::size_t, const std::atomic<bool>&) override {}
  double LimitBytesPerSecond() const override { return limit; }

  std::atomic<bool> stop{false};
  double limit = 0.0;  // a shared limit said to be in force; Pay does not wait
  std::atomic<std::int64_t> started{-1};
  std::atomic<int> records{0};
  std::function<void(const RemoteFile&, const std::vector<ByteRange>&)> onRecord;

 private:
  const std::string journalPath;
};

class CWorkingFile {
 public:
  explicit CWorkingFile(const std::string& name)
      : temp("transfer_test_" + name + "-"), folder(temp.Path()), path(folder / "file.td"),
        fd(files::CreateTruncated(path.string())) {}
  ~CWorkingFile() {
    if (fd >= 0) files::Close(fd);
  }
  // Puts the given ranges of content in place, as an earlier run would have left them.
  void Prefill(const std::string& content, const std::vector<ByteRange>& ranges) const {
    for (const ByteRange& range : ranges) {
      ASSERT_EQ(files::WriteAt(fd, content.data() + range.first, static_cast<std::size_t>(range.Size()),
                               range.first),
                range.Size());
    }
  }
  test_support::CTempFolder temp;
  fs::path folder;
  fs::path path;
  int fd = -1;
};

SegmentedRequest RequestFor(const CRangeServer& server, const CWorkingFile& file, int connections) {
  SegmentedRequest request;
  request.address = server.Url();
  request.fd = file.fd;
  request.connections = connections;
  request.http.minSegmentedSize = 1 * MIB;
  request.minPiece = 256 * 1024;
  request.http.backoffFirstMs = 10;
  request.http.backoffMaxMs = 20;
  request.timing.recordInterval = std::chrono::milliseconds(10);
  return request;
}

RemoteFile ServedAs(const std::string& content, const std::string& etag = "\"v1\"") {
  return {static_cast<std::int64_t>(content.size()), etag, LAST_MODIFIED};
}

struct SplitCase {
  const char* name;
  std::size_t size;
  int connections;
  std::vector<ByteRange> done;  // already in the working file (resume)
  int connectionsUsed;
  bool overlap;  // several connections run at once
};

class RangesSplitAndRejoin : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RangesSplitAndRejoin, FileIsByteExactAndOnlyMissingBytesAreFetched) {
  const SplitCase& param = GetParam();
  const std::string content = RandomBytes(param.size, 7);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(5);  // the connections overlap
  CRangeServer server(served);
  CWorkingFile file(param.name);
  file.Prefill(content, param.done);
  SegmentedRequest request = RequestFor(server, file, param.connections);
  if (!param.done.empty()) {
    request.expected = ServedAs(content);
    request.done = param.done;
  }
  CObserver observer;
  const SegmentedResult result = RunSegmentedDownload(request, observer);

  ASSERT_EQ(result.outcome, SegmentedOutcome::COMPLETE);
  EXPECT_EQ(result.connectionsUsed, param.connectionsUsed);
  EXPECT_EQ(observer.started.load(), static_cast<std::int64_t>(param.size));
  const std::string written = test_support::ReadAll(file.path);
  ASSERT_EQ(written.size(), content.size());
  EXPECT_TRUE(written == content) << "the rejoined bytes differ";
  std::int64_t alreadyThere = CoveredBytes(NormalizeRanges(param.done, param.size));
  // A complete working file asks for its last byte again to confirm the remote file.
  if (alreadyThere == static_cast<std::int64_t>(param.size)) alreadyThere -= 1;
  const std::size_t needed = param.size - alreadyThere;
  // A connection whose range another one took half of stops at the new end: what the server
  // had sent past it is the only waste.
  EXPECT_GE(server.BodyBytesSent(), needed);
  EXPECT_LT(server.BodyBytesSent(), needed + 2 * MIB);
  if (param.overlap) {
    EXPECT_GT(server.MostAtOnce(), 1);
  }
  if (param.connectionsUsed == 1 && param.done.empty()) {
    EXPECT_EQ(server.Requests(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangesSplitAndRejoin,
    ::testing::Values(
        SplitCase{"four_connections", 8 * MIB, 4, {}, 4, true},
        SplitCase{"uneven_size_sixteen_connections", 6 * MIB + 12345, 16, {}, 16, true},
        SplitCase{"small_file_one_connection", 512 * 1024, 8, {}, 1, false},
        SplitCase{"resume_two_holes", 6 * MIB, 4, {{0, 1 * MIB}, {3 * MIB, 5 * MIB}}, 4, true},
        SplitCase{"resume_complete_file", 2 * MIB, 4, {{0, 2 * MIB}}, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReuseCase {
  const char* name;
  std::vector<ByteRange> done;  // already in the working file
  int connections;
  std::chrono::milliseconds pause;
  std::int64_t requestBytes;
  int responsesPerConnection;  // the server's; 0: its default
  int requests;        // 0: not counted
  int tcpConnections;  // the server saw the requests on this many
};

class ConnectionReuse : public ::testing::TestWithParam<ReuseCase> {};

// A response that ends where it asked to leaves its TCP connection open for the next one, and
// a split falls where the holder's response ends: a new connection would pay its handshake and
// slow start again, which on a long path costs more than the range, and a cut response sends
// bytes nobody keeps.
TEST_P(ConnectionReuse, ResponsesEndWholeAndTheirConnectionsAreKept) {
  const ReuseCase& param = GetParam();
  const std::string content = RandomBytes(8 * MIB, 11);
  RangeServerFile served;
  served.content = content;
  served.pause = param.pause;
  served.responsesPerConnection = param.responsesPerConnection;
  CRangeServer server(served);
  CWorkingFile file(param.name);
  file.Prefill(content, param.done);
  SegmentedRequest request = RequestFor(server, file, param.connections);
  request.minPiece = 1 * MIB;
  request.requestBytes = param.requestBytes;
  request.endGameBytes = 0;
  request.expected = ServedAs(content);
  request.done = param.done;
  CObserver observer;
  const SegmentedResult result = RunSegmentedDownload(request, observer);

  ASSERT_EQ(result.outcome, SegmentedOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(file.path) == content);
  const std::size_t needed = content.size() - CoveredBytes(param.done);
  EXPECT_EQ(server.BodyBytesSent(), needed) << "a cut response sent bytes nobody kept";
  if (param.requests > 0) {
    EXPECT_EQ(server.Requests(), param.requests);
  }
  EXPECT_EQ(server.Connections(), param.tcpConnections);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionReuse,
    ::testing::Values(
        // Four holes too small to split, one connection: four responses on one connection.
        ReuseCase{"ranges_fetched_to_their_end",
                  {{1 * MIB, 2 * MIB}, {3 * MIB, 4 * MIB}, {5 * MIB, 6 * MIB}, {7 * MIB, 8 * MIB}},
                  1, std::chrono::milliseconds(0), 4 * MIB, 0, 4, 1},
        // The small hole's connection is done first and splits the big one, whose connection
        // is about 1 MiB into a 4 MiB response (64 KiB each 5 ms): the split waits at its end.
        ReuseCase{"split_where_the_holders_response_ends", {{6 * MIB, 7 * MIB}}, 2,
                  std::chrono::milliseconds(5), 4 * MIB, 0, 0, 2},
        // A server that closes every connection after one response: after the first 1 MiB,
        // the rest in one response rather than seven, each on a new connection.
        ReuseCase{"server_that_keeps_no_connection", {}, 1, std::chrono::milliseconds(0),
                  1 * MIB, 1, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct GrowthRunCase {
  const char* name;
  int mostConnections;
  double sharedLimit;
  bool grows;
};

class ConnectionsAdded : public ::testing::TestWithParam<GrowthRunCase> {};

// The server paces every connection on its own, so added connections raise the rate.
TEST_P(ConnectionsAdded, OnlyWhenAllowedAndNotUnderTheSharedLimit) {
  const GrowthRunCase& param = GetParam();
  const std::string content = RandomBytes(24 * MIB + 99, 13);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(5);  // about 12 MiB/s a connection
  CRangeServer server(served);
  CWorkingFile file(param.name);
  SegmentedRequest request = RequestFor(server, file, 2);
  request.mostConnections = param.mostConnections;
  request.timing.growthSettle = std::chrono::milliseconds(50);
  request.timing.growthWindow = std::chrono::milliseconds(50);
  CObserver observer;
  observer.limit = param.sharedLimit;
  const SegmentedResult result = RunSegmentedDownload(request, observer);

  ASSERT_EQ(result.outcome, SegmentedOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(file.path) == content) << "the rejoined bytes differ";
  if (param.grows) {
    EXPECT_GT(result.connectionsUsed, 2);
    EXPECT_GT(server.MostAtOnce(), 2);
  } else {
    EXPECT_EQ(result.connectionsUsed, 2);
    EXPECT_LE(server.MostAtOnce(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionsAdded,
    ::testing::Values(GrowthRunCase{"allowed", 6, 0.0, true},
                      GrowthRunCase{"not_allowed", 0, 0.0, false},
                      GrowthRunCase{"shared_limit_in_force", 6, 1e6, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct IgnoredRangeCase {
  const char* name;
  std::function<bool(int)> ignoreRange;
  SegmentedOutcome outcome;
};

class ServerIgnoringRange : public ::testing::TestWithParam<IgnoredRangeCase> {};

// A whole-file answer to a range request is never written at the range's offset.
TEST_P(ServerIgnoringRange, OtherConnectionsFetchThePiece) {
  const IgnoredRangeCase& param = GetParam();
  const std::string content = RandomBytes(4 * MIB + 777, 11);
  RangeServerFile served;
  served.content = content;
  served.ignoreRange = param.ignoreRange;
  served.pause = std::chrono::milliseconds(1);
  CRangeServer server(served);
  CWorkingFile file(param.name);
  CObserver observer;
  const SegmentedResult result = RunSegmentedDownload(RequestFor(server, file, 4), observer);

  ASSERT_EQ(result.outcome, param.outcome);
  if (param.outcome == SegmentedOutcome::COMPLETE) {
    EXPECT_TRUE(test_support::ReadAll(file.path) == content) << "the file differs";
  }
  // Whatever was written came from range answers, at the right offsets.
  const std::string written = test_support::ReadAll(file.path);
  for (std::size_t at = 0; at < written.size(); at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, written.size() - at);
    if (written.compare(at, n, std::string(n, '\0')) == 0) continue;  // a hole
    ASSERT_EQ(written.compare(at, n, content, at, n), 0) << "wrong bytes at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerIgnoringRange,
    ::testing::Values(
        IgnoredRangeCase{"second_request", [](int n) { return n == 2; }, SegmentedOutcome::COMPLETE},
        // Only the first answer had ranges: the plain transfer takes over.
        IgnoredRangeCase{"every_later_request", [](int n) { return n >= 2; },
                         SegmentedOutcome::NO_RANGES},
        IgnoredRangeCase{"first_request", [](int n) { return n == 1; }, SegmentedOutcome::NO_RANGES}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChangeCase {
  const char* name;
  std::function<bool(int)> newVersion;
  std::optional<RemoteFile> expected;  // resume from a file of this identity
};

class ValidatorChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ValidatorChange, DownloadEndsAsChanged) {
  const ChangeCase& param = GetParam();
  const std::string content = RandomBytes(4 * MIB, 13);
  RangeServerFile served;
  served.content = content;
  served.newVersion = param.newVersion;
  served.pause = std::chrono::milliseconds(1);
  CRangeServer server(served);
  CWorkingFile file(param.name);
  SegmentedRequest request = RequestFor(server, file, 4);
  if (param.expected) {
    request.expected = param.expected;
    request.done = {{0, 1 * MIB}};
  }
  CObserver observer;
  const SegmentedResult result = RunSegmentedDownload(request, observer);

  EXPECT_EQ(result.outcome, SegmentedOutcome::CHANGED);
  // No byte of the new version lands among the old one's.
  const std::string written = test_support::ReadAll(file.path);
  const std::string other = CRangeServer::NewVersionOf(content);
  for (std::size_t at = 0; at + 4096 <= written.size(); at += 4096) {
    ASSERT_NE(written.compare(at, 4096, other, at, 4096), 0) << "new version's bytes at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidatorChange,
    ::testing::Values(
        ChangeCase{"between_connections", [](int n) { return n >= 2; }, std::nullopt},
        ChangeCase{"since_the_last_run", nullptr,
                   RemoteFile{4 * MIB, "\"v0\"", LAST_MODIFIED}},
        ChangeCase{"size_since_the_last_run", nullptr,
                   RemoteFile{4 * MIB - 1, "\"v1\"", LAST_MODIFIED}}),
    [](const auto& info) { return std::string(info.param.name); });

// A resume records what it starts from before any connection writes: the caller's older record
// (one connection's "unbroken prefix", or claims it no longer trusts) never stands beside bytes
// written at offsets, where a kill would leave it.
TEST(FirstRecord, ComesBeforeTheFirstByteWithTheRangesTheResumeStartsFrom) {
  const std::string content = RandomBytes(4 * MIB, 53);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(1);
  CRangeServer server(served);
  CWorkingFile file("first_record");
  const std::vector<ByteRange> done{{0, 1 * MIB}, {2 * MIB, 2 * MIB + 4096}};
  file.Prefill(content, done);
  SegmentedRequest request = RequestFor(server, file, 4);
  request.expected = ServedAs(content);
  request.done = done;
  std::optional<std::size_t> sentAtFirst;
  std::vector<ByteRange> firstRanges;
  CObserver observer;
  observer.onRecord = [&](const RemoteFile& remote, const std::vector<ByteRange>& ranges) {
    if (sentAtFirst) return;
    sentAtFirst = server.BodyBytesSent();
    firstRanges = ranges;
    EXPECT_TRUE(remote.SameAs(*request.expected));
  };

  ASSERT_EQ(RunSegmentedDownload(request, observer).outcome, SegmentedOutcome::COMPLETE);
  ASSERT_TRUE(sentAtFirst) << "nothing was recorded";
  EXPECT_EQ(*sentAtFirst, 0u) << "connections received bytes before the first record";
  EXPECT_EQ(firstRanges, done);
  EXPECT_TRUE(test_support::ReadAll(file.path) == content) << "the file differs";
}

// A download with 4 connections in a process of its own, recording its ranges in journalPath.
// The test's threads (the server's among them) do not survive a fork.
std::unique_ptr<test_support::CChildProcess> SpawnDownload(const std::string& url,
                                                           const std::string& working,
                                                           const std::string& journalPath) {
  return std::make_unique<test_support::CChildProcess>(
      test_support::ChildSpec{.argv = {TRANSFER_TEST_CHILD, url, working, journalPath, "4"}});
}

// What the record claims is in the file, and a resume from it completes the file fetching
// only what the record lacks.
void ExpectRecordOnDiskAndResume(const CRangeServer& server, const CWorkingFile& file,
                                 const std::string& journalPath, const std::string& content) {
  RangeJournal journal;
  ASSERT_TRUE(ReadRangeJournal(journalPath, journal));
  const std::string kept = test_support::ReadAll(file.path);
  for (const ByteRange& range : journal.done) {
    ASSERT_LE(range.end, static_cast<std::int64_t>(kept.size()));
    EXPECT_EQ(kept.compare(range.first, range.Size(), content, range.first, range.Size()), 0)
        << "recorded range " << range.first << "-" << range.end << " is not on disk";
  }
  const std::int64_t recorded = CoveredBytes(journal.done);
  ASSERT_LT(recorded, static_cast<std::int64_t>(content.size()));

  const std::size_t sentBefore = server.BodyBytesSent();
  SegmentedRequest resume = RequestFor(server, file, 4);
  resume.expected = journal.remote;
  resume.done = journal.done;
  CObserver observer;
  ASSERT_EQ(RunSegmentedDownload(resume, observer).outcome, SegmentedOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(file.path) == content) << "the resumed file differs";
  const auto fetched = static_cast<std::int64_t>(server.BodyBytesSent() - sentBefore);
  EXPECT_GE(fetched, static_cast<std::int64_t>(content.size()) - recorded);
  EXPECT_LT(fetched, static_cast<std::int64_t>(content.size()) - recorded + 1 * MIB);
}

// A server whose responses all stall at the same offset of the last range, for good.
RangeServerFile StallingForGood(const std::string& content, std::int64_t at) {
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(2);
  served.stallAt = at;
  served.stallFor = std::chrono::seconds(60);  // until released
  served.stallEvery = true;
  return served;
}

// Stopped while a stalled range and its helper both wait on the server: the download ends
// at once, as stopped, with a record of what is on disk.
// A child downloading is killed with SIGKILL once its record holds two ranges; the record
// claims only bytes that are in the file, and the resume fetches what it lacks (and no more
// than the split waste besides).
TEST(KillBetweenRangeRecords, ResumeFetchesOnlyUnrecordedBytes) {
  const std::string content = RandomBytes(8 * MIB, 17);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(15);
  CRangeServer server(served);
  CWorkingFile file("kill");
  const std::string journalPath = (file.folder / "file.td.cfg").string();
  const auto child = SpawnDownload(server.Url(), file.path.string(), journalPath);
  ASSERT_TRUE(child->Started());
  RangeJournal journal;
  bool twoRanges = false;
  for (int i = 0; i < 1000 && !twoRanges; ++i) {  // 20 s at most
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    twoRanges = ReadRangeJournal(journalPath, journal) && journal.done.size() >= 2 &&
                CoveredBytes(journal.done) >= 1 * MIB;
  }
  const bool ranBefore = child->Running();
  child->Kill();
  ASSERT_TRUE(child->WaitFor(std::chrono::seconds(10)));
  ASSERT_TRUE(twoRanges) << "the child never recorded two ranges";
  ASSERT_TRUE(ranBefore && !child->ExitCode()) << "the child finished before the kill";
  ExpectRecordOnDiskAndResume(server, file, journalPath, content);
}

struct EndGameCase {
  const char* name;
  std::chrono::milliseconds stallFor;
  bool wrongAfterStall;  // the stalled response goes on with other bytes
  std::int64_t resumeAfter;  // the stall ends once the helper has sent this much (-1: never)
};

class EndGame : public ::testing::TestWithParam<EndGameCase> {};

// One response stalls in the last range; an idle connection fetches the rest too. The stalled
// one's late bytes (other bytes than the file's, where wrongAfterStall) must never be written
// where the other connection wrote, and the download must not wait for the stall to end.
TEST_P(EndGame, StalledRangeIsFetchedAgainAndTheFileStaysExact) {
  const EndGameCase& param = GetParam();
  const std::string content = RandomBytes(4 * MIB + 4321, 19);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(2);
  served.stallAt = 3 * MIB + 100 * 1024;
  served.stallFor = param.stallFor;
  served.wrongAfterStall = param.wrongAfterStall;
  if (param.resumeAfter >= 0) served.resumeOnceSentTo = served.stallAt + param.resumeAfter;
  CRangeServer server(served);
  CWorkingFile file(param.name);
  SegmentedRequest request = RequestFor(server, file, 4);
  request.timing.endGameSilence = std::chrono::milliseconds(50);
  CObserver observer;
  const auto started = std::chrono::steady_clock::now();
  const SegmentedResult result = RunSegmentedDownload(request, observer);
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_EQ(result.outcome, SegmentedOutcome::COMPLETE);
  EXPECT_EQ(server.Stalls(), 1);
  EXPECT_TRUE(test_support::ReadAll(file.path) == content) << "the file differs";
  // At most the rest of one range that could not be split, twice over.
  EXPECT_LE(result.duplicatedBytes, 2 * 2 * request.minPiece);
  if (param.stallFor >= std::chrono::seconds(10) && param.resumeAfter < 0) {
    EXPECT_LT(took, param.stallFor / 2) << "the download waited for the stalled connection";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndGame,
    ::testing::Values(
        EndGameCase{"stalled_past_the_others", std::chrono::seconds(10), true, -1},
        EndGameCase{"resumed_while_the_helper_is_midway", std::chrono::seconds(10), false, 256 * 1024},
        EndGameCase{"stalled_briefly", std::chrono::milliseconds(300), false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StopDuringEndGame, EndsPromptlyAndTheRecordHoldsOnlyWhatIsOnDisk) {
  const std::string content = RandomBytes(8 * MIB, 29);
  CRangeServer server(StallingForGood(content, 6 * MIB + 100 * 1024));
  CWorkingFile file("stop_end_game");
  const std::string journalPath = (file.folder / "file.td.cfg").string();
  SegmentedRequest request = RequestFor(server, file, 4);
  request.timing.endGameSilence = std::chrono::milliseconds(50);
  CObserver observer(journalPath);
  std::optional<SegmentedResult> result;
  std::thread download([&] { result = RunSegmentedDownload(request, observer); });
  for (int i = 0; i < 1000 && server.Stalls() < 2; ++i) {  // 20 s at most
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int stalls = server.Stalls();
  const auto stopped = std::chrono::steady_clock::now();
  observer.stop.store(true);
  download.join();
  const auto took = std::chrono::steady_clock::now() - stopped;
  ASSERT_GE(stalls, 2) << "no second connection came to the stalled range";
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, SegmentedOutcome::STOPPED);
  EXPECT_LT(took, std::chrono::seconds(5)) << "the stop waited for stalled connections";
  server.ReleaseStalls();
  ExpectRecordOnDiskAndResume(server, file, journalPath, content);
}

// Killed while a stalled range has a second connection: the record holds only what is on
// disk, and the resume completes the file.
TEST(KillDuringEndGame, ResumeCompletesTheFile) {
  const std::string content = RandomBytes(8 * MIB, 23);
  CRangeServer server(StallingForGood(content, 6 * MIB + 100 * 1024));
  CWorkingFile file("kill_end_game");
  const std::string journalPath = (file.folder / "file.td.cfg").string();
  const auto child = SpawnDownload(server.Url(), file.path.string(), journalPath);
  ASSERT_TRUE(child->Started());
  for (int i = 0; i < 1000 && server.Stalls() < 2; ++i) {  // 20 s at most
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child->Kill();
  ASSERT_TRUE(child->WaitFor(std::chrono::seconds(10)));
  ASSERT_GE(server.Stalls(), 2) << "no second connection came to the stalled range";
  server.ReleaseStalls();
  ExpectRecordOnDiskAndResume(server, file, journalPath, content);
}

}  // namespace
}  // namespace transfer
