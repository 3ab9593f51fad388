// What sits at a path, and its time stamps in the Win32 shape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_entry.h"
#include "platform/file_times.h"
#include "platform/last_error.h"
#include "test_folder.h"

namespace {

using fixture::U16;
using fixture::WriteText;
namespace fs = std::filesystem;

TEST(FileEntryTest, RegularFilesFoldersAndNothing) {
  fixture::CTestFolder folder;
  WriteText(folder / "f", std::string(1234, 'x'));
  fs::create_directory(folder / "d");
  platform::FileEntryInfo info;
  ASSERT_TRUE(platform::GetFileEntryInfo(U16(folder / "f"), info));
  EXPECT_TRUE(info.isRegularFile);
  EXPECT_EQ(info.size, 1234);
  EXPECT_TRUE(info.ownedByCaller);
  ASSERT_TRUE(platform::GetFileEntryInfo(U16(folder / "d"), info));
  EXPECT_FALSE(info.isRegularFile);
  EXPECT_TRUE(info.ownedByCaller);
  EXPECT_FALSE(platform::GetFileEntryInfo(U16(folder / "absent"), info));
  EXPECT_EQ(platform::GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileTimesTest, SetTimesReadBackAndUnsetOnesStay) {
  fixture::CTestFolder folder;
  const auto path = folder / "f";
  WriteText(path, "x");
  // 2021-03-04 05:06:07.1234567 UTC and a day later; ticks below a second included.
  const platform::FileTime written{platform::UnixTimeToFileTimeTicks(1614834367, 123456700)};
  const platform::FileTime accessed{written.ticks + 86400 * platform::FILE_TIME_TICKS_PER_SECOND};
  ASSERT_TRUE(platform::SetFileTimes(U16(path), nullptr, &accessed, &written));
  platform::FileTime lastAccess;
  platform::FileTime lastWrite;
  ASSERT_TRUE(platform::GetFileTimes(U16(path), nullptr, &lastAccess, &lastWrite));
  EXPECT_EQ(lastWrite.ticks, written.ticks);
  EXPECT_EQ(lastAccess.ticks, accessed.ticks);

  const platform::FileTime later{written.ticks + 10 * platform::FILE_TIME_TICKS_PER_SECOND};
  ASSERT_TRUE(platform::SetFileTimes(U16(path), nullptr, nullptr, &later));
  ASSERT_TRUE(platform::GetFileTimes(U16(path), nullptr, &lastAccess, &lastWrite));
  EXPECT_EQ(lastWrite.ticks, later.ticks);
  EXPECT_EQ(lastAccess.ticks, accessed.ticks);  // left as it was

  EXPECT_FALSE(platform::GetFileTimes(U16(folder / "absent"), nullptr, nullptr, &lastWrite));
  EXPECT_FALSE(platform::SetFileTimes(U16(folder / "absent"), nullptr, nullptr, &later));
}

}  // namespace
