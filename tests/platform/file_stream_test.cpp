#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "test_folder.h"
#include "test_system.h"

namespace {

using fixture::ReadAll;
using fixture::U16;
using fixture::WriteText;
namespace fs = std::filesystem;

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

TEST(FileStreamTest, PositionsAreReadAndSetFromEveryOrigin) {
  fixture::CTestFolder folder;
  WriteText(folder / "data", "0123456789");
  Stream stream(platform::OpenFileStream(U16(folder / "data"), "rb"));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(platform::SeekFileStream(stream.get(), 0, SEEK_END));
  EXPECT_EQ(platform::TellFileStream(stream.get()), 10);
  ASSERT_TRUE(platform::SeekFileStream(stream.get(), -3, SEEK_CUR));
  EXPECT_EQ(platform::TellFileStream(stream.get()), 7);
  EXPECT_EQ(std::fgetc(stream.get()), '7');
  ASSERT_TRUE(platform::SeekFileStream(stream.get(), 2, SEEK_SET));
  EXPECT_EQ(std::fgetc(stream.get()), '2');
  EXPECT_EQ(platform::TellFileStream(nullptr), -1);
}

TEST(FileStreamTest, ModesCreateReplaceAppendAndRefuseAsTheyShould) {
  fixture::CTestFolder folder;
  const auto path = folder / "f";
  {
    Stream created(platform::OpenFileStream(U16(path), "wxb"));
    ASSERT_TRUE(created);
    std::fputs("one", created.get());
  }
  EXPECT_EQ(platform::OpenFileStream(U16(path), "wxb"), nullptr);  // exists already
  EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
  {
    Stream appended(platform::OpenFileStream(U16(path), "ab"));
    ASSERT_TRUE(appended);
    std::fputs("+two", appended.get());
  }
  EXPECT_EQ(ReadAll(path), "one+two");
  {
    Stream replaced(platform::OpenFileStream(U16(path), "wb"));
    ASSERT_TRUE(replaced);
    std::fputs("new", replaced.get());
  }
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_EQ(platform::OpenFileStream(U16(folder / "absent"), "r+b"), nullptr);
  EXPECT_FALSE(fs::exists(folder / "absent"));
  // Reading accepts regular files only.
  EXPECT_EQ(platform::OpenFileStream(U16(folder.Path()), "rb"), nullptr);
  EXPECT_EQ(platform::OpenFileStream(U16(path), ""), nullptr);
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
}

// A device planted where a file is expected is refused at once, not read: "NUL" names the null
// device in any folder on Windows.
TEST(FileStreamTest, ReadingRefusesADevice) {
  fixture::CTestFolder folder;
  const std::u16string device =
      test_support::ON_WINDOWS ? U16(folder / "NUL") : std::u16string(u"/dev/null");
  EXPECT_EQ(platform::OpenFileStream(device, "rb"), nullptr);
  std::vector<std::uint8_t> data;
  EXPECT_FALSE(platform::ReadWholeFile(device, data));
}

}  // namespace
