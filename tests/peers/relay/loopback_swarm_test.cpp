// libtorrent as this build links it: two sessions move a file over loopback, through each disk
// back end. On 32-bit MinGW this is what breaks when libtorrent's files disagree on a class
// layout (every connection closes at once, with "iocontrol: Invalid file handle").
#include "loopback_swarm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "temp_folder.h"

namespace {

using relay_swarm_probe::EDiskBackend;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class LoopbackSwarm : public ::testing::TestWithParam<EDiskBackend> {};

TEST_P(LoopbackSwarm, MovesAFileFromSeedToDownloader) {
  test_support::CTempFolder folder("nuvo-swarm-");
  // Not a piece multiple, so the short last piece is moved too.
  constexpr std::uint64_t SIZE = 6 * 1024 * 1024 + 12345;
  const auto run = relay_swarm_probe::MoveFileBetweenSessions(folder.Path(), SIZE, GetParam(),
                                                              std::chrono::seconds(60));
  ASSERT_TRUE(run.complete) << "peer connections closed:\n" << Joined(run.disconnects);
  EXPECT_EQ(ReadFile(folder / "leech/payload.bin"), ReadFile(folder / "seed/payload.bin"));
}

INSTANTIATE_TEST_SUITE_P(DiskBackends, LoopbackSwarm,
                         ::testing::ValuesIn(relay_swarm_probe::DiskBackends()),
                         [](const ::testing::TestParamInfo<EDiskBackend>& info) {
                           return relay_swarm_probe::DiskBackendName(info.param);
                         });

}  // namespace
