// The Thunder SDK's choice between its single-connection transfer and the segmented one, and
// the resume of a segmented working file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>

#include "claimed_ranges.h"
#include "empty_working_file.h"
#include "environment_override.h"
#include "http_transfer.h"
#include "range_server.h"
#include "read_all.h"
#include "side_file.h"
#include "temp_folder.h"
#include "transfer/range_journal.h"
#include "tuning.h"
#include "xldl/xl_records.h"

namespace xldl {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t MIB = 1 << 20;
const char* const LAST_MODIFIED = "Tue, 01 Dec 2026 10:00:00 GMT";
constexpr const char* NO_HOLES = "the file system here does not tell holes from data";

// Sets the stop flag once stopAt bytes are reported (never when 0).
class CTaskObserver final : public ITransferObserver {
 public:
  explicit CTaskObserver(std::int64_t stopAt = 0) : stopAt(stopAt) {}
  const std::atomic<bool>& StopFlag() const override { return stop; }
  void OnStarted(std::int64_t, std::int64_t) override {}
  void OnProgress(std::int64_t position) override {
    if (stopAt > 0 && position >= stopAt) stop = true;
  }

 private:
  const std::int64_t stopAt;
  std::atomic<bool> stop{false};
};

class XldlSegmentedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::make_unique<test_support::CTempFolder>("xldl_segmented_");
    folder = temp->Path();
    test_support::UnsetEnvironment("NUVO_XLDL_CONNECTIONS");
    // Hand over at the first byte unless a test measures the rate.
    test_support::SetEnvironment("NUVO_XLDL_SPLIT_BELOW_MBPS", "0");
  }
  void TearDown() override {
    test_support::UnsetEnvironment("NUVO_XLDL_CONNECTIONS");
    test_support::UnsetEnvironment("NUVO_XLDL_SPLIT_BELOW_MBPS");
    temp.reset();
  }
  TransferRequest RequestFor(const CRangeServer& server) const {
    TransferRequest request;
    request.link = server.Url();
    request.address = server.Url();
    request.savePath = (folder / "game.bin").string();
    return request;
  }
  std::unique_ptr<test_support::CTempFolder> temp;
  fs::path folder;
};

struct ChoiceCase {
  const char* name;
  std::int64_t size;
  const char* connections;  // NUVO_XLDL_CONNECTIONS, or nullptr for the default
  bool ranges;
  bool segmented;
};

class XldlTransferChoice : public XldlSegmentedTest,
                           public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(XldlTransferChoice, OnlyLargeFilesFromRangeServersGoSegmented) {
  const ChoiceCase& param = GetParam();
  if (param.connections) test_support::SetEnvironment("NUVO_XLDL_CONNECTIONS", param.connections);
  const std::string content = RandomBytes(param.size, 3);
  RangeServerFile served;
  served.content = content;
  served.ranges = param.ranges;
  served.pause = std::chrono::milliseconds(1);
  CRangeServer server(served);
  const TransferRequest request = RequestFor(server);
  CTaskObserver observer;

  ASSERT_EQ(RunTransfer(request, observer).outcome, TransferOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(request.savePath) == content) << "the file differs";
  EXPECT_FALSE(fs::exists(WorkingPathOf(request.savePath)));
  EXPECT_FALSE(fs::exists(SidePathOf(request.savePath)));
  if (param.segmented) {
    EXPECT_GT(server.MostAtOnce(), 1);
  } else {
    EXPECT_EQ(server.Requests(), 1);  // today's single request, nothing probed first
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XldlTransferChoice,
    ::testing::Values(ChoiceCase{"large_file", 12 * MIB, nullptr, true, true},
                      ChoiceCase{"small_file", 3 * MIB, nullptr, true, false},
                      ChoiceCase{"no_ranges", 12 * MIB, nullptr, false, false},
                      ChoiceCase{"one_connection_set", 12 * MIB, "1", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that paces each connection on its own: the task ends up with more connections
// than it started with, up to twice as many.
TEST_F(XldlSegmentedTest, TaskAddsConnectionsBehindALimitPerConnection) {
  test_support::SetEnvironment("NUVO_XLDL_CONNECTIONS", "2");
  Tuning& tuning = GetTuning();
  tuning.growthSettleMs = 50;
  tuning.growthWindowMs = 50;
  const std::string content = RandomBytes(24 * MIB, 5);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(5);  // about 12 MiB/s a connection
  CRangeServer server(served);
  const TransferRequest request = RequestFor(server);
  CTaskObserver observer;
  const TransferOutcome outcome = RunTransfer(request, observer).outcome;
  tuning.growthSettleMs = 500;
  tuning.growthWindowMs = 500;

  ASSERT_EQ(outcome, TransferOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(request.savePath) == content) << "the file differs";
  EXPECT_GT(server.MostAtOnce(), 2);
  EXPECT_LE(server.MostAtOnce(), 4);
}

// A server as far as its handshake says is split before any measuring; with the rule off the
// same fast server stays on one connection. Every loopback handshake takes a microsecond.
TEST_F(XldlSegmentedTest, AFarServerIsSplitAtOnceANearOneOnlyWhenSlow) {
  test_support::SetEnvironment("NUVO_XLDL_SPLIT_BELOW_MBPS", "1");  // never slow enough for a measured split
  const std::string content = RandomBytes(12 * MIB, 13);
  for (const int handshakeUs : {1, 0}) {
    SCOPED_TRACE("split at once from a handshake of " + std::to_string(handshakeUs) + " us");
    GetTuning().splitAtOnceHandshakeUs = handshakeUs;
    RangeServerFile served;
    served.content = content;
    CRangeServer server(served);
    const TransferRequest request = RequestFor(server);
    fs::remove(request.savePath);
    CTaskObserver observer;
    const TransferOutcome outcome = RunTransfer(request, observer).outcome;
    GetTuning().splitAtOnceHandshakeUs = 20000;

    ASSERT_EQ(outcome, TransferOutcome::COMPLETE);
    EXPECT_TRUE(test_support::ReadAll(request.savePath) == content) << "the file differs";
    if (handshakeUs > 0) {
      EXPECT_GT(server.Requests(), 1);
    } else {
      EXPECT_EQ(server.Requests(), 1);
    }
  }
}

// A stopped segmented task leaves ranges that the next start continues, whatever the server
// does then.
struct ResumeCase {
  const char* name;
  bool rangesOnResume;
};

class XldlSegmentedResume : public XldlSegmentedTest,
                            public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(XldlSegmentedResume, StoppedTaskCompletesByteExact) {
  const std::string content = RandomBytes(12 * MIB, 5);
  std::atomic<bool> rangesNow{true};
  RangeServerFile served;
  served.content = content;
  served.ignoreRange = [&rangesNow](int) { return !rangesNow.load(); };
  served.pause = std::chrono::milliseconds(2);
  CRangeServer server(served);
  const TransferRequest request = RequestFor(server);

  CTaskObserver stopping(4 * MIB);
  ASSERT_EQ(RunTransfer(request, stopping).outcome, TransferOutcome::STOPPED);
  transfer::RangeJournal journal;
  ASSERT_TRUE(transfer::ReadRangeJournal(SidePathOf(request.savePath), journal));
  const std::int64_t recorded = transfer::CoveredBytes(journal.done);
  ASSERT_GT(journal.done.size(), 1u) << "the ranges of several connections";

  rangesNow = GetParam().rangesOnResume;
  const std::size_t sentBefore = server.BodyBytesSent();
  CTaskObserver resuming;
  ASSERT_EQ(RunTransfer(request, resuming).outcome, TransferOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(request.savePath) == content) << "the resumed file differs";
  const auto fetched = static_cast<std::int64_t>(server.BodyBytesSent() - sentBefore);
  if (GetParam().rangesOnResume) {
    EXPECT_LT(fetched, static_cast<std::int64_t>(content.size()) - recorded + 2 * MIB);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XldlSegmentedResume,
                         ::testing::Values(ResumeCase{"server_still_with_ranges", true},
                                           ResumeCase{"server_without_ranges_now", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A segmented task fails with the reason the single-connection transfer would give, and one
// that wrote nothing leaves no working file once its task removes what is empty.
struct FailureCase {
  const char* name;
  std::function<int(int)> failWith;
  std::function<bool(int)> newVersion;
  std::int32_t errorCode;
  const char* reason;
  bool wroteNothing;  // the failure came before any byte
};

class XldlSegmentedFailure : public XldlSegmentedTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(XldlSegmentedFailure, GivesTheReasonAndKeepsOnlyAWorkingFileWithData) {
  const FailureCase& param = GetParam();
  RangeServerFile served;
  served.content = RandomBytes(12 * MIB, 7);
  served.failWith = param.failWith;
  served.newVersion = param.newVersion;
  served.pause = std::chrono::milliseconds(1);
  CRangeServer server(served);
  const TransferRequest request = RequestFor(server);
  CTaskObserver observer;

  const TransferResult result = RunTransfer(request, observer);
  ASSERT_EQ(result.outcome, TransferOutcome::FAILED);
  EXPECT_EQ(result.errorCode, param.errorCode);
  EXPECT_EQ(result.reason, param.reason);
  EXPECT_GT(server.RangeRequests(), 0) << "the segmented transfer never ran";
  RemoveEmptyWorkingFile(request.savePath);  // as the failed task does
  // What is left holds data; a later connection's failure may come before the first byte.
  const std::string workingPath = WorkingPathOf(request.savePath);
  if (fs::exists(workingPath)) {
    EXPECT_GT(fs::file_size(workingPath), 0u);
  }
  if (param.wroteNothing) {
    EXPECT_FALSE(fs::exists(workingPath));
    EXPECT_FALSE(fs::exists(SidePathOf(request.savePath)));
  }
}

// Request 1 is the single-connection transfer that hands over, 2 the first range connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, XldlSegmentedFailure,
    ::testing::Values(
        FailureCase{"not_found_on_a_later_connection", [](int n) { return n >= 3 ? 404 : 0; },
                    nullptr, XL_ERROR_HTTP_STATUS, "HTTP 404 Not Found", false},
        FailureCase{"not_found_on_the_first_connection", [](int n) { return n >= 2 ? 404 : 0; },
                    nullptr, XL_ERROR_HTTP_STATUS, "HTTP 404 Not Found", true},
        FailureCase{"forbidden_on_a_later_connection", [](int n) { return n >= 3 ? 403 : 0; },
                    nullptr, XL_ERROR_HTTP_STATUS, "HTTP 403 Forbidden", false},
        FailureCase{"validator_change_between_connections", nullptr,
                    [](int n) { return n % 2 == 0; }, XL_ERROR_HTTP_STATUS,
                    "the server's file changed during the download", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh download runs on one connection first and splits only when it proves slow; the
// prefix it wrote is kept, not fetched again.
struct SplitCase {
  const char* name;
  std::chrono::milliseconds pause;  // per 64 KiB sent
  bool resumable;                   // the task may resume a working file
  bool segmented;
};

class XldlAdaptiveSplit : public XldlSegmentedTest,
                          public ::testing::WithParamInterface<SplitCase> {};

TEST_P(XldlAdaptiveSplit, OnlyASlowTransferSplitsAndItsPrefixIsKept) {
  const SplitCase& param = GetParam();
  test_support::SetEnvironment("NUVO_XLDL_SPLIT_BELOW_MBPS", "16");
  const std::string content = RandomBytes(12 * MIB, 11);
  RangeServerFile served;
  served.content = content;
  served.pause = param.pause;
  CRangeServer server(served);
  TransferRequest request = RequestFor(server);
  request.resumeAllowed = param.resumable;
  CTaskObserver observer;

  ASSERT_EQ(RunTransfer(request, observer).outcome, TransferOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(request.savePath) == content) << "the file differs";
  EXPECT_FALSE(fs::exists(SidePathOf(request.savePath)));
  if (param.segmented) {
    EXPECT_GT(server.MostAtOnce(), 1);
    // Refetching the prefix measured at about 3 MB/s for a second would cost more than 1 MiB.
    EXPECT_LT(server.BodyBytesSent(), content.size() + MIB);
  } else {
    EXPECT_EQ(server.Requests(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XldlAdaptiveSplit,
    ::testing::Values(SplitCase{"throttled_server", std::chrono::milliseconds(20), true, true},
                      SplitCase{"throttled_server_no_resume", std::chrono::milliseconds(20), false,
                                true},
                      SplitCase{"fast_server", std::chrono::milliseconds(0), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A working file that lacks some of what its range record claims (cut back, or a hole where a
// range should be) keeps what it holds and fetches the rest: the claims are not taken on trust,
// and the download does not start over.
class XldlClaimedRanges : public XldlSegmentedTest,
                          public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(XldlClaimedRanges, ResumeKeepsWhatTheFileHoldsAndFetchesTheRest) {
  const ClaimCase& param = GetParam();
  if (param.needsHoles && !HolesAreTold(folder)) GTEST_SKIP() << NO_HOLES;
  test_support::SetEnvironment("NUVO_XLDL_CONNECTIONS", "4");
  const std::string content = RandomBytes(CLAIMED_FILE_SIZE, 41);
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(2);  // splits fall before much is sent past them
  CRangeServer server(served);
  const TransferRequest request = RequestFor(server);
  const transfer::RemoteFile remote{CLAIMED_FILE_SIZE, "\"v1\"", LAST_MODIFIED};
  ASSERT_TRUE(transfer::WriteRangeJournal(SidePathOf(request.savePath),
                                          {request.link, remote, param.claimed}, false));
  ASSERT_TRUE(WriteClaimedWorkingFile(WorkingPathOf(request.savePath), content, param));
  CTaskObserver observer;

  ASSERT_EQ(RunTransfer(request, observer).outcome, TransferOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(request.savePath) == content) << "the resumed file differs";
  const auto fetched = static_cast<std::int64_t>(server.BodyBytesSent());
  const std::int64_t missing = CLAIMED_FILE_SIZE - KeptBytes(param);
  EXPECT_GE(fetched, missing);
  EXPECT_LT(fetched, missing + 2 * MIB) << "bytes the working file held were fetched again";
}

INSTANTIATE_TEST_SUITE_P(Cases, XldlClaimedRanges, ::testing::ValuesIn(ClaimCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Why the side file does not allow what the working file holds now: it must be a range record
// whose every range is on disk with the remote file's bytes. Empty when it does.
std::string RecordFault(const std::string& sidePath, const std::string& workingPath,
                        const std::string& content) {
  transfer::RangeJournal journal;
  if (!transfer::ReadRangeJournal(sidePath, journal)) {
    // A late end-game request may come once the download has ended and its files have gone.
    if (!fs::exists(sidePath) && !fs::exists(workingPath)) return {};
    return "the side file is no range record";
  }
  if (!fs::exists(workingPath)) return {};  // moved to the save path: complete
  const std::string kept = test_support::ReadAll(workingPath);
  for (const transfer::ByteRange& range : journal.done) {
    if (range.end > static_cast<std::int64_t>(kept.size()) ||
        kept.compare(range.first, range.Size(), content, range.first, range.Size()) != 0) {
      return "recorded range " + std::to_string(range.first) + "-" + std::to_string(range.end) +
             " is not on disk";
    }
  }
  return {};
}

// One connection hands over to several: the record that allows their writes is in place
// before the first of their bytes arrives. The single-connection side file ("the working file
// is an unbroken prefix") must not stand beside bytes written at offsets, where a kill would
// leave it.
TEST_F(XldlSegmentedTest, TheRangeRecordIsInPlaceBeforeTheFirstSegmentByte) {
  test_support::SetEnvironment("NUVO_XLDL_CONNECTIONS", "4");
  const std::string content = RandomBytes(12 * MIB, 43);
  const std::string sidePath = SidePathOf((folder / "game.bin").string());
  const std::string workingPath = WorkingPathOf((folder / "game.bin").string());
  std::mutex mutex;
  int looked = 0;
  std::vector<std::string> faults;
  RangeServerFile served;
  served.content = content;
  served.pause = std::chrono::milliseconds(1);
  served.beforeFirstByte = [&](int number, std::int64_t offset) {
    if (number < 2) return;  // the single-connection transfer's own response
    const std::string fault = RecordFault(sidePath, workingPath, content);
    std::lock_guard<std::mutex> lock(mutex);
    ++looked;
    if (!fault.empty()) faults.push_back("before byte " + std::to_string(offset) + ": " + fault);
  };
  CRangeServer server(served);
  const TransferRequest request = RequestFor(server);
  CTaskObserver observer;

  ASSERT_EQ(RunTransfer(request, observer).outcome, TransferOutcome::COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(request.savePath) == content) << "the file differs";
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GT(looked, 1) << "no segmented connection came";
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// What a kill in that window left before: bytes at offsets beside the single-connection side
// file. Such a working file is no prefix, whichever transfer resumes it.
TEST_F(XldlSegmentedTest, ASparseWorkingFileBesideAPrefixSideFileIsNoPrefix) {
  if (!HolesAreTold(folder)) GTEST_SKIP() << NO_HOLES;
  const std::string content = RandomBytes(12 * MIB, 47);
  const ClaimCase left{"kill_after_the_first_segment_write", {}, {{0, 1 * MIB}, {6 * MIB, 7 * MIB}},
                       7 * MIB, true};
  for (const char* connections : {"1", "4"}) {
    SCOPED_TRACE(std::string(connections) + " connections");
    test_support::SetEnvironment("NUVO_XLDL_CONNECTIONS", connections);
    RangeServerFile served;
    served.content = content;
    CRangeServer server(served);
    const TransferRequest request = RequestFor(server);
    fs::remove(request.savePath);
    ASSERT_TRUE(WriteSideFile(SidePathOf(request.savePath),
                              {request.link, static_cast<std::int64_t>(content.size()), "\"v1\"",
                               LAST_MODIFIED}));
    ASSERT_TRUE(WriteClaimedWorkingFile(WorkingPathOf(request.savePath), content, left));
    CTaskObserver observer;

    ASSERT_EQ(RunTransfer(request, observer).outcome, TransferOutcome::COMPLETE);
    EXPECT_TRUE(test_support::ReadAll(request.savePath) == content) << "the resumed file differs";
  }
}

}  // namespace
}  // namespace xldl
