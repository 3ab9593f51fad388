// The Relay library as built, through its exports, joining a swarm another system stands up
// (scripts/wine-swarm-check.sh: a Linux seed, tracker and web seed, this library under Wine).
// NUVO_SWARM_LINK is the download's link, NUVO_SWARM_FILE the published file to compare with;
// without them there is no swarm to join and the case is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "loaded_relay.h"
#include "read_all.h"
#include "temp_folder.h"

namespace {

TEST(RelayJoinedSwarmTest, DownloadsAPublishedFileWholeFromAnotherSystemsSwarm) {
  const char* link = std::getenv("NUVO_SWARM_LINK");
  const char* published = std::getenv("NUVO_SWARM_FILE");
  if (link == nullptr || published == nullptr) GTEST_SKIP() << "no swarm to join";

  CLoadedRelay relay;
  const std::string opened = relay.Open();
  ASSERT_EQ(opened, "");
  test_support::CTempFolder folder("relay-joined-swarm-");
  const std::int32_t event = relay.Download(link, folder / "game.bin", std::chrono::minutes(5));
  relay.Free();
  ASSERT_EQ(event, RELAY_EVENT_COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(folder / "game.bin") ==
              test_support::ReadAll(std::filesystem::path(published)))
      << "the file differs from the published one";
}

}  // namespace
