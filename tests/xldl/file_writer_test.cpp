#include "transfer/offset_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "read_all.h"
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
  transfer::COffsetWriter writer(fd, LARGEST, std::chrono::milliseconds(20));
  EXPECT_EQ(writer.BufferBytes(), 0u) << "a buffer before the first byte";
  for (int i = 0; i < 4; ++i) {  // a read now and then, each one's hold long past
    const std::string read(READ, static_cast<char>('a' + i));
    ASSERT_TRUE(writer.Append(read.data(), read.size()));
    expected += read;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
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
