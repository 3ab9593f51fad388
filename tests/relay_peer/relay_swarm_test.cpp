// The Relay library in a swarm: a file published with a torrent beside it comes from the web
// seed and from other peers, byte-identical, whatever the peers send.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "environment_override.h"
#include "read_all.h"
#include "relay_transfer_driver.h"
#include "swarm_download.h"
#include "swarm_fixture.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

class SwarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = folder / "relay.log";
    test_support::SetEnvironment("NUVO_RELAY_LOG", log.string());
    fs::create_directories(folder / "origin");
    fs::create_directories(folder / "save");
  }
  void TearDown() override {
    EndSwarmSession();
    test_support::UnsetEnvironment("NUVO_RELAY_LOG");
  }

  // The file under origin/, and its torrent.
  std::string Publish(const std::string& content, int pieceSize, const std::string& tracker = {}) {
    std::ofstream(folder / "origin" / "game.bin", std::ios::binary) << content;
    return MakeTorrent(folder / "origin" / "game.bin", pieceSize, tracker);
  }

  TransferSettings Settings() const {
    TransferSettings settings = SplitAtOnce(1);
    settings.swarm.listenInterfaces = "127.0.0.1:" + std::to_string(listenPort);
    settings.swarm.localPeerDiscovery = false;
    settings.swarm.resumeInterval = std::chrono::milliseconds(200);
    settings.swarm.stallTime = std::chrono::seconds(15);
    return settings;
  }

  test_support::CTempFolder folder{"nuvo-swarm-"};
  fs::path log;
  const int listenPort = FreePort();
  const fs::path target = folder / "save" / "game.bin";
};

// Web seed alone: the torrent beside the file, no peer: every byte from the file's own server,
// the file whole under its name, no side file left.
TEST_F(SwarmTest, AFileFromTheWebSeedAloneIsWholeAndItsSideFilesGo) {
  const std::string content = Bytes(3 * SWARM_MIB + 1234, 1);
  CWebSeed origin(content, Publish(content, 64 * SWARM_KIB));
  CRelayRun run(origin.Url(), target, Settings());
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_EQ(origin.TorrentRequests(), 1);
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "the file differs from the origin's";
  EXPECT_EQ(result.info.totalSize, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(result.info.received, static_cast<std::int64_t>(content.size()));
  for (const char* side : {".part", ".P2P", ".mem", ".trt"}) {
    EXPECT_FALSE(fs::exists(target.string() + side)) << side << " left behind";
  }
  const LoggedEnd ended = LastLoggedEnd(log);
  ASSERT_TRUE(ended.found);
  EXPECT_EQ(ended.end, "complete");
  EXPECT_EQ(ended.path, "swarm");
  EXPECT_EQ(ended.webseed, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(ended.peers, 0);
}

// Peers found through the torrent's tracker share the file with the web seed; once the origin
// stops answering, the peer alone brings the rest.
TEST_F(SwarmTest, AFileFromTheWebSeedAndAPeerIsWholeAndTheRestComesFromThePeerOnceTheOriginStops) {
  CTracker tracker;
  const std::string content = Bytes(6 * SWARM_MIB, 2);
  const std::string torrent = Publish(content, 64 * SWARM_KIB, tracker.Announce());
  ASSERT_TRUE(tracker.Start({torrent}, folder / "whitelist"));
  CTestPeer seed(2);
  seed.Seed(TorrentOf(torrent), folder / "origin", false);
  CWebSeed origin(content, torrent);
  origin.Pace(std::chrono::microseconds(4000));
  CRelayRun run(origin.Url(), target, Settings());
  while (origin.Sent() < static_cast<std::int64_t>(SWARM_MIB) &&
         !fs::exists(target)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  origin.Stop();
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "the file differs from the origin's";
  const LoggedEnd ended = LastLoggedEnd(log);
  ASSERT_TRUE(ended.found);
  EXPECT_GT(ended.webseed, 0);
  EXPECT_GT(ended.peers, 0);
  EXPECT_GE(ended.webseed + ended.peers, static_cast<std::int64_t>(content.size()));
  EXPECT_LE(ended.webseed, origin.Sent());
}

// A peer that sends bad pieces (it seeds a copy checked when it started and damaged since: it
// believes every piece is good) is banned by the blocks it spoiled and costs no more than what it sent; the file ends
// whole from the good peer, which comes later. The origin answers 503: only the two peers have
// the pieces.
TEST_F(SwarmTest, APeerSendingBadPiecesIsBannedAndTheFileIsIntact) {
  CTracker tracker;
  const std::string content = Bytes(4 * SWARM_MIB, 3);
  const std::string torrent = Publish(content, 64 * SWARM_KIB, tracker.Announce());
  ASSERT_TRUE(tracker.Start({torrent}, folder / "whitelist"));
  fs::create_directories(folder / "hostile");
  fs::copy_file(folder / "origin" / "game.bin", folder / "hostile" / "game.bin");
  CTestPeer hostile(3);
  hostile.Seed(TorrentOf(torrent), folder / "hostile", false);
  for (int i = 0; i < 500 && !hostile.Finished(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(hostile.Finished());
  {
    // Two pieces of 64: mostly good, it earns the trust that keeps it from a ban by counting
    // failures alone (which would ban the good peer too, its blocks in the same pieces).
    std::fstream damaged(folder / "hostile" / "game.bin",
                         std::ios::in | std::ios::out | std::ios::binary);
    const std::string other = Bytes(64 * SWARM_KIB, 99);
    for (const std::int64_t piece : {5, 40}) {
      damaged.seekp(piece * 64 * SWARM_KIB);
      damaged.write(other.data(), static_cast<std::streamsize>(other.size()));
    }
  }
  CWebSeed origin(content, torrent);
  origin.Stop();
  CRelayRun run(origin.Url(), target, Settings());
  // The hostile peer alone first, until it sends no more: banned once a piece of its own failed.
  std::int64_t sent = -1;
  for (int i = 0; i < 40 && (hostile.Uploaded() == 0 || hostile.Uploaded() != sent); ++i) {
    sent = hostile.Uploaded();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  CTestPeer good(2);
  good.Seed(TorrentOf(torrent), folder / "origin", false);
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "bad pieces reached the file";
  const LoggedEnd ended = LastLoggedEnd(log);
  ASSERT_TRUE(ended.found);
  EXPECT_GT(hostile.Uploaded(), 0) << "the hostile peer never sent a piece";
  EXPECT_GE(ended.banned, 1) << "the hostile peer was not banned";
  // Its two pieces, and end-game duplicates of a piece at most.
  EXPECT_LE(ended.twice, 3 * 64 * SWARM_KIB) << "it cost more than the pieces it spoiled";
}

// Without a torrent it takes, the download is today's HTTP one, after one request for the
// torrent; a torrent that does not carry the pinned info-hash fails the task with a reason.
struct FindCase {
  const char* name;
  enum { NONE, GARBAGE, TOO_LARGE, REDIRECTED, PINNED_OTHER, PINNED_SAME } torrent;
  const char* path;    // "http", "swarm", or nullptr: failed with reason
  const char* reason;
};

class SwarmFinding : public SwarmTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(SwarmFinding, ATorrentIsTakenOnlyWhenItIsOneAndCarriesThePin) {
  const FindCase& param = GetParam();
  const std::string content = Bytes(2 * SWARM_MIB + 77, 4);
  const std::string torrent = Publish(content, 64 * SWARM_KIB);
  std::optional<std::string> served;
  if (param.torrent == FindCase::GARBAGE) served = "<html><body>no such file</body></html>";
  if (param.torrent == FindCase::TOO_LARGE) served = "d4:info" + std::string(9 * SWARM_MIB, 'x');
  if (param.torrent >= FindCase::REDIRECTED) served = torrent;
  CWebSeed origin(content, served);
  if (param.torrent == FindCase::REDIRECTED) origin.RedirectTorrent();
  TransferSettings settings = Settings();
  if (param.torrent == FindCase::PINNED_OTHER) settings.swarm.pinnedInfoHash = std::string(40, 'f');
  if (param.torrent == FindCase::PINNED_SAME) {
    std::ostringstream hash;
    hash << TorrentOf(torrent)->info_hashes().v1;
    settings.swarm.pinnedInfoHash = hash.str();
  }
  CRelayRun run(origin.Url(), target, settings);
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  EXPECT_EQ(origin.TorrentRequests(), 1);
  const LoggedEnd ended = LastLoggedEnd(log);
  ASSERT_TRUE(ended.found);
  if (param.path == nullptr) {
    EXPECT_EQ(result.event, RELAY_EVENT_ERROR);
    EXPECT_NE(result.failReason.find(param.reason), std::string::npos) << result.failReason;
    EXPECT_EQ(origin.Sent(), 0) << "a refused torrent's file was fetched";
    return;
  }
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content);
  EXPECT_EQ(ended.path, param.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwarmFinding,
    ::testing::Values(FindCase{"no_torrent", FindCase::NONE, "http", nullptr},
                      FindCase{"an_html_page", FindCase::GARBAGE, "http", nullptr},
                      FindCase{"larger_than_a_torrent", FindCase::TOO_LARGE, "http", nullptr},
                      FindCase{"a_redirect", FindCase::REDIRECTED, "http", nullptr},
                      FindCase{"pinned_other", FindCase::PINNED_OTHER, nullptr,
                               "not the pinned ffffffffffffffffffffffffffffffffffffffff"},
                      FindCase{"pinned_same", FindCase::PINNED_SAME, "swarm", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
