// The file layer under both download peers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "transfer/file_calls.h"

namespace {

// ext4 flushes a whole file at close once it has been cut to zero, so a fresh working file must
// not be cut at all: a cut to the size a file already has leaves it untouched (its time stamp
// shows whether the system was asked).
TEST(FileCalls, TruncateToTheCurrentSizeLeavesTheFileAlone) {
  test_support::CTempFolder dir;
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{4096}}) {
    SCOPED_TRACE(size);
    const std::string path = (dir / ("file-" + std::to_string(size))).string();
    const int fd = transfer::files::OpenForWrites(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(transfer::files::Truncate(fd, size));
    const auto past = std::filesystem::last_write_time(path) - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(path, past);
    EXPECT_TRUE(transfer::files::Truncate(fd, size));
    EXPECT_EQ(std::filesystem::last_write_time(path), past);
    EXPECT_TRUE(transfer::files::Truncate(fd, size + 1));
    EXPECT_EQ(transfer::files::Size(fd), size + 1);
    EXPECT_NE(std::filesystem::last_write_time(path), past);
    transfer::files::Close(fd);
  }
}

}  // namespace
