// The Relay library in a swarm: a file published with a torrent beside it comes from the web
// seed and from other peers, byte-identical, whatever the peers send.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
