// The Relay library in a swarm: a file published with a torrent beside it comes from the web
// seed and from other peers, byte-identical, whatever the peers send.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include <iterator>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "child_process.h"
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

// A save path in a folder that does not exist fails the task as the HTTP path does, rather than
// have libtorrent make the folder.
TEST_F(SwarmTest, ASavePathInAMissingFolderFailsWithTheReason) {
  const std::string content = Bytes(SWARM_MIB, 9);
  CWebSeed origin(content, Publish(content, 64 * SWARM_KIB));
  const fs::path missing = folder / "gone" / "game.bin";
  CRelayRun run(origin.Url(), missing, Settings());
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  EXPECT_EQ(result.event, RELAY_EVENT_ERROR);
  EXPECT_EQ(result.failReason, "cannot write " + missing.string() + ".part (no such file or directory)");
  EXPECT_FALSE(fs::exists(folder / "gone"));
}

// A torrent that no longer describes the origin's file (the file changed, the torrent did not),
// with no peer: the download fails when nothing comes, saying what the web seed ran into.
TEST_F(SwarmTest, AStaleTorrentWithoutPeersFailsWithTheWebSeedsError) {
  const std::string published = Bytes(2 * SWARM_MIB, 11);
  const std::string torrent = Publish(published, 64 * SWARM_KIB);
  CWebSeed origin(Bytes(SWARM_MIB, 12), torrent);
  TransferSettings settings = Settings();
  settings.swarm.stallTime = std::chrono::seconds(3);
  CRelayRun run(origin.Url(), target, settings);
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  EXPECT_EQ(result.event, RELAY_EVENT_ERROR);
  EXPECT_EQ(result.failReason.rfind("no peer or web seed sent a byte for 3 s (the web seed: ", 0), 0u)
      << result.failReason;
  EXPECT_FALSE(fs::exists(target)) << "a file took the target's name";
}

// A finished file seeds on; the same file fetched again (deleted and downloaded anew, or to
// another folder) takes the torrent over from the seeding.
TEST_F(SwarmTest, AFileStillSeedingCanBeDownloadedAgain) {
  const std::string content = Bytes(SWARM_MIB, 8);
  CWebSeed origin(content, Publish(content, 64 * SWARM_KIB));
  for (const char* name : {"first.bin", "second.bin"}) {
    CRelayRun run(origin.Url(), folder / "save" / name, Settings());
    const RelayRunResult result = run.Await(std::chrono::seconds(20));
    ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << name << ": " << result.failReason;
    EXPECT_TRUE(test_support::ReadAll(folder / "save" / name) == content) << name;
  }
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

// With no peer, the web seed is all there is: the download opens as many connections to it as
// its HTTP path would (one TCP stream is as slow on a long or lossy link as one HTTP
// connection). libtorrent opens one per entry of the same address in the torrent's list, and
// caps a torrent's web seed connections at 3 unless told: an upgrade that merged the entries,
// or a cap left in place, shows here as fewer connections.
TEST_F(SwarmTest, ALoneDownloadOpensAsManyWebSeedConnectionsAsItsHttpPath) {
  constexpr int CONNECTIONS = 6;
  const std::string content = Bytes(12 * SWARM_MIB, 13);
  CWebSeed origin(content, Publish(content, 256 * SWARM_KIB));
  origin.Pace(std::chrono::microseconds(1000));
  TransferSettings settings = Settings();
  settings.http.connections = CONNECTIONS;
  CRelayRun run(origin.Url(), target, settings);
  const RelayRunResult result = run.Await(std::chrono::seconds(30));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "the file differs from the origin's";
  // The torrent's own request may have come on a connection of its own.
  EXPECT_GE(origin.Connections(), CONNECTIONS);
  EXPECT_LE(origin.Connections(), CONNECTIONS + 1);
}

// A peer that supplies part of the file and then leaves: the web seed connections take the
// pieces it left half-sent and finish the file. (Removing the address's entries while the peer
// supplied, to spare the origin, left no web seed here.) For one connection and for several.
class PeerLeaving : public SwarmTest, public ::testing::WithParamInterface<int> {};

TEST_P(PeerLeaving, APeerThatLeavesMidWayLeavesTheRestToTheWebSeed) {
  CTracker tracker;
  const std::string content = Bytes(16 * SWARM_MIB, 14);
  const std::string torrent = Publish(content, 256 * SWARM_KIB, tracker.Announce());
  ASSERT_TRUE(tracker.Start({torrent}, folder / "whitelist"));
  CTestPeer seed(2);
  seed.Seed(TorrentOf(torrent), folder / "origin", false);
  seed.Torrent().set_upload_limit(static_cast<int>(SWARM_MIB));
  CWebSeed origin(content, torrent);
  origin.Pace(std::chrono::microseconds(30000));
  TransferSettings settings = Settings();
  settings.http.connections = GetParam();
  CRelayRun run(origin.Url(), target, settings);
  std::optional<std::chrono::steady_clock::time_point> supplied;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!fs::exists(target) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (seed.Uploaded() < 2 * 256 * SWARM_KIB) continue;
    if (!supplied) supplied = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - *supplied < std::chrono::milliseconds(1500)) continue;
    seed.Torrent().pause();
    origin.Pace(std::chrono::microseconds(0));
    break;
  }
  ASSERT_TRUE(supplied) << "the file was whole before the peer had sent two pieces";
  const RelayRunResult result = run.Await(std::chrono::seconds(40));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "the file differs from the origin's";
  const LoggedEnd ended = LastLoggedEnd(log);
  ASSERT_TRUE(ended.found);
  EXPECT_GT(ended.peers, 0);
  EXPECT_GT(ended.webseed, 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, PeerLeaving, ::testing::Values(1, 6));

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
  // The hostile peer alone first, until it has sent nothing more for a second (on a loaded
  // machine a shorter pause is no end): banned once a piece of its own failed.
  std::int64_t sent = -1;
  int quiet = 0;
  for (int i = 0; i < 80 && quiet < 4; ++i) {
    const std::int64_t now = hostile.Uploaded();
    quiet = now > 0 && now == sent ? quiet + 1 : 0;
    sent = now;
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
  // The look for a torrent costs one request: the file's comes on the same connection.
  if (param.torrent == FindCase::NONE || param.torrent == FindCase::GARBAGE) {
    EXPECT_EQ(origin.Connections(), 1);
  }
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

// Killed mid-way (the library in a process of its own), the same start goes on from the resume
// data saved beside the working file: only a small part of the file is fetched twice.
TEST_F(SwarmTest, AKilledDownloadResumesAndFetchesLittleTwice) {
  const std::string content = Bytes(16 * SWARM_MIB, 5);
  CWebSeed origin(content, Publish(content, 256 * SWARM_KIB));
  origin.Pace(std::chrono::microseconds(2000));
  test_support::ChildSpec spec;
  spec.argv = {RELAY_SWARM_CHILD, origin.Url(), target.string()};
  spec.environment = {{"NUVO_RELAY_LISTEN", "127.0.0.1:" + std::to_string(listenPort)},
                      {"NUVO_RELAY_LSD", "0"},
                      {"NUVO_RELAY_RESUME_MS", "200"}};
  spec.errorFile = folder / "child.log";
  {
    test_support::CChildProcess child(spec);
    ASSERT_TRUE(child.Started());
    while (origin.Sent() < 6 * SWARM_MIB && child.Running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(child.Running()) << "the download ended before the kill";
    child.Kill();
    ASSERT_TRUE(child.WaitFor(std::chrono::seconds(10)));
  }
  ASSERT_TRUE(fs::exists(target.string() + ".mem")) << "no resume data after the kill";
  const std::int64_t firstRun = origin.Sent();
  CRelayRun run(origin.Url(), target, Settings());
  const RelayRunResult result = run.Await(std::chrono::seconds(30));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content);
  const std::int64_t twice = origin.Sent() - static_cast<std::int64_t>(content.size());
  std::printf("killed after %lld bytes sent; %lld bytes fetched twice\n",
              static_cast<long long>(firstRun), static_cast<long long>(twice));
  EXPECT_LE(twice, static_cast<std::int64_t>(content.size()) / 8)
      << "the restart fetched " << twice << " bytes again";
}

// The upload cap holds for a peer on a loopback address too (libtorrent by itself puts such
// peers in a class without limits): the library seeds its finished file to a peer on
// 127.0.0.2 no faster than the cap, give or take 5 %.
TEST_F(SwarmTest, TheUploadCapHoldsForAPeerOnALoopbackAddress) {
  const std::string content = Bytes(4 * SWARM_MIB, 7);
  const std::string torrent = Publish(content, 64 * SWARM_KIB);
  CWebSeed origin(content, torrent);
  TransferSettings settings = Settings();
  constexpr int CAP = 512 * 1024;
  settings.swarm.uploadBytesPerSecond = CAP;
  CRelayRun run(origin.Url(), target, settings);
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  fs::create_directories(folder / "leecher");
  CTestPeer leecher(2);
  leecher.Leech(TorrentOf(torrent), folder / "leecher");
  leecher.ConnectTo("127.0.0.1", listenPort);
  // From the first payload on, past the limiter's first burst.
  for (int i = 0; i < 500 && leecher.Downloaded() < 256 * SWARM_KIB; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(leecher.Downloaded(), 256 * SWARM_KIB) << "the library never seeded to the peer";
  const std::int64_t from = leecher.Downloaded();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::int64_t got = leecher.Downloaded() - from;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = static_cast<double>(got) / seconds;
  std::printf("seeded at %.0f bytes/s under a cap of %d\n", rate, CAP);
  EXPECT_LE(rate, CAP * 1.05) << "the cap did not hold for a loopback peer";
  EXPECT_GE(rate, CAP * 0.5) << "the seeding nearly stopped";
}

// Seeding ends at its bounds: once it has given the ratio of the file, or once its time is up.
struct SeedBoundCase {
  const char* name;
  double ratio;
  int seconds;
  std::int64_t least;  // what the peer gets at least, and short of the whole file
};

class SeedingBound : public SwarmTest, public ::testing::WithParamInterface<SeedBoundCase> {};

TEST_P(SeedingBound, SeedingEndsAtItsRatioOrTime) {
  const SeedBoundCase& param = GetParam();
  const std::string content = Bytes(4 * SWARM_MIB, 10);
  const std::string torrent = Publish(content, 64 * SWARM_KIB);
  CWebSeed origin(content, torrent);
  TransferSettings settings = Settings();
  settings.swarm.seedRatio = param.ratio;
  settings.swarm.seedTime = std::chrono::seconds(param.seconds);
  CRelayRun run(origin.Url(), target, settings);
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  // Past a time bound of a second.
  if (param.seconds < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  fs::create_directories(folder / "leecher");
  CTestPeer leecher(2);
  leecher.Leech(TorrentOf(torrent), folder / "leecher");
  // Until it has had nothing new for a second (three seconds for the first byte).
  std::int64_t last = -1;
  for (int quiet = 0, i = 0; i < 40 && quiet < (last > 0 ? 2 : 6); ++i) {
    quiet = leecher.Downloaded() == last ? quiet + 1 : 0;
    last = leecher.Downloaded();
    leecher.ConnectTo("127.0.0.1", listenPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_GE(leecher.Downloaded(), param.least);
  EXPECT_LT(leecher.Downloaded(), static_cast<std::int64_t>(content.size()))
      << "the seeding went on past its bound";
}

INSTANTIATE_TEST_SUITE_P(Cases, SeedingBound,
                         ::testing::Values(SeedBoundCase{"a_quarter_of_the_file_given", 0.25, 600, SWARM_MIB},
                                           SeedBoundCase{"time_up", 100.0, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Resume data that claims every piece beside a working file that no longer holds them (changed
// to other bytes of the same size, or cut back) is never taken at its word: the file is checked
// and fetched again where it is wrong, and the target gets the right bytes.
struct StaleCase {
  const char* name;
  bool cutBack;  // else the same size with other bytes
};

class StaleResume : public SwarmTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleResume, AWorkingFileThatLostItsBytesIsRecheckedNotMovedIntoPlace) {
  const std::string content = Bytes(2 * SWARM_MIB, 6);
  const std::string torrent = Publish(content, 64 * SWARM_KIB);
  const std::string damaged = Bytes(GetParam().cutBack ? SWARM_MIB : content.size(), 66);
  std::ofstream(target.string() + ".part", std::ios::binary) << damaged;
  {
    // What libtorrent saved for a complete download, as the library keeps it.
    lt::add_torrent_params saved;
    saved.ti = TorrentOf(torrent);
    saved.info_hashes = saved.ti->info_hashes();
    saved.save_path = target.parent_path().string();
    saved.have_pieces.resize(saved.ti->num_pieces(), true);
    lt::entry entry = lt::write_resume_data(saved);
    entry.dict().erase("info");
    entry["nuvo-working-size"] = static_cast<std::int64_t>(content.size());
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), entry);
    std::ofstream(target.string() + ".mem", std::ios::binary) << bytes;
  }
  CWebSeed origin(content, torrent);
  CRelayRun run(origin.Url(), target, Settings());
  const RelayRunResult result = run.Await(std::chrono::seconds(20));
  ASSERT_EQ(result.event, RELAY_EVENT_COMPLETE) << result.failReason;
  EXPECT_TRUE(test_support::ReadAll(target) == content) << "the damaged file took the target's name";
  EXPECT_GT(origin.Sent(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleResume,
                         ::testing::Values(StaleCase{"same_size_other_bytes", false},
                                           StaleCase{"cut_back", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
