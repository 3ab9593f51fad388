#include "transfer/offset_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "manual_clock.h"
#include "read_all.h"
#include "temp_folder.h"
#include "transfer/file_calls.h"

namespace xldl {
namespace {

using namespace std::chrono_literals;

// A slow stream reaches the file within the hold of its first held byte's arrival, not when the
// buffer is full: the file keeps up with the network during a slow start, and a kill loses
// little. Reads arriving more often than the hold do not put the write off, and a fast stream
// is still written a buffer at a time.
TEST(OffsetWriter, BytesWaitForTheBufferOnlyBriefly) {
  test_support::CTempFolder folder;
  const int fd = transfer::files::CreateTruncated((folder / "file.td").string());
  ASSERT_GE(fd, 0);
  const std::string chunk(1024, 'x');
  test_support::CManualClock clock;
  {
    transfer::COffsetWriter writer(fd, 64 * 1024, 20ms, clock);
    bool flushed = true;
    ASSERT_TRUE(writer.Append(chunk.data(), chunk.size(), flushed));
    EXPECT_FALSE(flushed);
    EXPECT_EQ(transfer::files::Size(fd), 0) << "a single small read was written through";
    // A read every 10 ms: the first one's hold ends at 20 ms, whatever came since.
    clock.Advance(10ms);
    ASSERT_TRUE(writer.Append(chunk.data(), chunk.size(), flushed));
    clock.Advance(9ms);
    ASSERT_TRUE(writer.Append(chunk.data(), chunk.size(), flushed));
    EXPECT_EQ(transfer::files::Size(fd), 0) << "written before the hold had passed";
    clock.Advance(1ms);
    ASSERT_TRUE(writer.Append(chunk.data(), chunk.size(), flushed));
    EXPECT_TRUE(flushed);
    EXPECT_EQ(transfer::files::Size(fd), 4096) << "held bytes waited past the hold";
    EXPECT_EQ(writer.WrittenUntil(), 4096);

    // Without the clock moving, a full buffer goes out at once and the rest waits.
    const std::string burst(64 * 1024 + 100, 'y');
    ASSERT_TRUE(writer.Append(burst.data(), burst.size(), flushed));
    EXPECT_TRUE(flushed);
    EXPECT_EQ(transfer::files::Size(fd), 4096 + 64 * 1024);
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(transfer::files::Size(fd), 4096 + 64 * 1024 + 100);
  }
  EXPECT_TRUE(transfer::files::Close(fd));
}

// A slow stream keeps one read's worth of buffer however large a buffer the writer may use, so
// that thousands of slow tasks cost little memory; a fast one grows it to the largest. Either
// way the file holds every byte in order.
TEST(OffsetWriter, TheBufferGrowsOnlyForAStreamFastEnoughToFillIt) {
  test_support::CTempFolder folder;
  const int fd = transfer::files::CreateTruncated((folder / "file.td").string());
  ASSERT_GE(fd, 0);
  constexpr std::size_t LARGEST = 256 * 1024;
  constexpr std::size_t READ = 16 * 1024;  // what curl hands over in one callback
  std::string expected;
  test_support::CManualClock clock;
  transfer::COffsetWriter writer(fd, LARGEST, 20ms, clock);
  EXPECT_EQ(writer.BufferBytes(), 0u) << "a buffer before the first byte";
  for (int i = 0; i < 4; ++i) {  // a read now and then, each one's hold long past
    const std::string read(READ, static_cast<char>('a' + i));
    ASSERT_TRUE(writer.Append(read.data(), read.size()));
    expected += read;
    clock.Advance(30ms);
  }
  EXPECT_LE(writer.BufferBytes(), READ) << "a slow stream got a large buffer";
  for (int i = 0; i < 64; ++i) {  // a mebibyte at once
    const std::string read(READ, static_cast<char>('A' + i % 26));
    ASSERT_TRUE(writer.Append(read.data(), read.size()));
    expected += read;
  }
  EXPECT_EQ(writer.BufferBytes(), LARGEST) << "a fast stream kept a small buffer";
  ASSERT_TRUE(writer.Flush());
  EXPECT_TRUE(transfer::files::Close(fd));
  EXPECT_TRUE(test_support::ReadAll(folder / "file.td") == expected) << "the bytes on disk differ";
}

}  // namespace
}  // namespace xldl
