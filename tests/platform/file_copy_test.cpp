#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/last_error.h"
#include "test_folder.h"

namespace {

using fixture::ReadAll;
using fixture::U16;
using fixture::WriteText;
namespace fs = std::filesystem;

std::uint64_t LastWrite(const fs::path& path) {
  platform::FileTime written;
  EXPECT_TRUE(platform::GetFileTimes(U16(path), nullptr, nullptr, &written));
  return written.ticks;
}

TEST(FileCopyTest, NewAndExistingTargetsGetTheWholeCopyAndItsTime) {
  fixture::CTestFolder folder;
  const std::string content(3 << 20, 'c');  // more than one copy block
  WriteText(folder / "src", content);
  const platform::FileTime stamp{platform::UnixTimeToFileTimeTicks(1600000000, 0)};
  ASSERT_TRUE(platform::SetFileTimes(U16(folder / "src"), nullptr, nullptr, &stamp));
  ASSERT_TRUE(platform::SetReadOnly(U16(folder / "src"), true));

  ASSERT_TRUE(platform::CopyFileReplaceFast(U16(folder / "src"), U16(folder / "new")));
  WriteText(folder / "old", "old bytes");
  ASSERT_TRUE(platform::CopyFileReplaceFast(U16(folder / "src"), U16(folder / "old")));
  for (const char* name : {"new", "old"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadAll(folder / name), content);
    EXPECT_EQ(LastWrite(folder / name), stamp.ticks);
    EXPECT_FALSE(platform::IsReadOnly(U16(folder / name)));  // normal attributes
  }
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.Path())) ++entries;
  EXPECT_EQ(entries, 3);  // no temporaries left behind
}

TEST(FileCopyTest, RefusedCopiesLeaveTheTargetAlone) {
  fixture::CTestFolder folder;
  WriteText(folder / "src", "new");
  WriteText(folder / "ro", "keep");
  ASSERT_TRUE(platform::SetReadOnly(U16(folder / "ro"), true));
  EXPECT_FALSE(platform::CopyFileReplaceFast(U16(folder / "src"), U16(folder / "ro")));
  EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll(folder / "ro"), "keep");
  EXPECT_FALSE(platform::CopyFileReplaceFast(U16(folder / "absent"), U16(folder / "dst")));
  EXPECT_FALSE(fs::exists(folder / "dst"));
  fs::create_directory(folder / "dir");
  EXPECT_FALSE(platform::CopyFileReplaceFast(U16(folder / "dir"), U16(folder / "dst")));
  EXPECT_FALSE(fs::exists(folder / "dst"));
}

}  // namespace
