#include "transfer/offset_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "temp_folder.h"
#include "transfer/file_calls.h"

namespace xldl {
namespace {

// A slow stream reaches the file within a few tens of milliseconds of its arrival, not when the
// buffer is full: the file keeps up with the network during a slow start, and a kill loses
// little. A fast one is still written a buffer at a time.
TEST(OffsetWriter, BytesWaitForTheBufferOnlyBriefly) {
  test_support::CTempFolder folder;
  const int fd = transfer::files::CreateTruncated((folder / "file.td").string());
  ASSERT_GE(fd, 0);
  const std::string chunk(1024, 'x');
  {
    transfer::COffsetWriter writer(fd, 64 * 1024, std::chrono::milliseconds(20));
    ASSERT_TRUE(writer.Append(chunk.data(), chunk.size()));
    EXPECT_EQ(transfer::files::Size(fd), 0) << "a single small read was written through";
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_TRUE(writer.Append(chunk.data(), chunk.size()));
    EXPECT_EQ(transfer::files::Size(fd), 2048) << "held bytes waited past the hold";
    ASSERT_TRUE(writer.Flush());
  }
  EXPECT_TRUE(transfer::files::Close(fd));
}

}  // namespace
}  // namespace xldl
