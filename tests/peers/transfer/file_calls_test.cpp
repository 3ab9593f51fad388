// The file layer under both download peers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "temp_folder.h"
#include "transfer/file_calls.h"

namespace {

struct timespec ModifiedAt(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return status.st_mtim;
}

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
    const struct timespec past[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::futimens(fd, past), 0);
    EXPECT_TRUE(transfer::files::Truncate(fd, size));
    EXPECT_EQ(ModifiedAt(fd).tv_sec, 1000);
    EXPECT_TRUE(transfer::files::Truncate(fd, size + 1));
    EXPECT_EQ(transfer::files::Size(fd), size + 1);
    EXPECT_NE(ModifiedAt(fd).tv_sec, 1000);
    transfer::files::Close(fd);
  }
}

}  // namespace
