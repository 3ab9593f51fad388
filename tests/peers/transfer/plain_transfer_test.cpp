// The plain transfer both libraries share: one writer per working file, whichever library asks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "range_server.h"
#include "read_all.h"
#include "relay_transfer_driver.h"
#include "temp_folder.h"
#include "transfer/working_file_handle.h"

namespace {

namespace fs = std::filesystem;

// A working file that another download has claimed is left to it: the Relay library's task
// fails at once and says so, and the other download's bytes stay as they were.
TEST(PlainWorkingFile, AWorkingFileAnotherDownloadWritesIsLeftToIt) {
  RangeServerFile served;
  served.content = RandomBytes(256 * 1024, 51);
  CRangeServer server(served);
  test_support::CTempFolder folder("plain-claim-");
  const fs::path target = folder / "game.bin";
  const std::string working = target.string() + ".part";
  std::ofstream(working, std::ios::binary) << "the other download's bytes";
  transfer::CWorkingFileHandle other;
  ASSERT_EQ(other.Claim(working), transfer::WorkingFileClaim::TAKEN);

  TransferSettings settings = SplitAtOnce(1);
  CRelayRun run(server.Url(), target, settings);
  const RelayRunResult result = run.Await();

  EXPECT_EQ(result.event, RELAY_EVENT_ERROR);
  EXPECT_EQ(result.failReason, "another download is writing " + working);
  EXPECT_EQ(test_support::ReadAll(working), "the other download's bytes");
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
