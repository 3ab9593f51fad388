#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/code_page.h"
#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "scoped_environment.h"
#include "test_folder.h"
#include "test_system.h"

namespace {

using platform::WideToUtf8;

using fixture::CScopedEnvironment;

TEST(KnownFoldersTest, ExecutableIsThisTestProgram) {
  const std::filesystem::path path(platform::GetExecutablePath());
  EXPECT_EQ(path.stem(), "platform_tests");
  EXPECT_TRUE(path.is_absolute());
}

TEST(KnownFoldersTest, AppDataFollowsXdgConfigHomeThenHome) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << "the XDG rules are POSIX's; Windows' case is below";
  {
    CScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config/");
    EXPECT_EQ(WideToUtf8(platform::GetAppDataFolder()), "/srv/config");
  }
  {
    CScopedEnvironment config("XDG_CONFIG_HOME", "relative/ignored");
    CScopedEnvironment home("HOME", "/home/player");
    EXPECT_EQ(WideToUtf8(platform::GetAppDataFolder()), "/home/player/.config");
  }
  {
    CScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    CScopedEnvironment home("HOME", "/home/player/");
    EXPECT_EQ(WideToUtf8(platform::GetAppDataFolder()), "/home/player/.config");
  }
}

TEST(KnownFoldersTest, AppDataIsTheUsersRoamingFolderOnWindows) {
  if (!test_support::ON_WINDOWS) GTEST_SKIP() << "CSIDL_APPDATA is Windows' folder";
  const char* roaming = std::getenv("APPDATA");
  ASSERT_NE(roaming, nullptr);
  const std::u16string folder = platform::GetAppDataFolder();
  EXPECT_EQ(folder, fixture::U16(std::filesystem::path(roaming)));
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), u'\\');
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder)));
}

TEST(KnownFoldersTest, TempFolderHasATrailingSeparator) {
  if (test_support::ON_WINDOWS) {
    // GetTempPathW reads TMP first, then TEMP.
    CScopedEnvironment tmp("TMP", "C:\\var\\tmp\\me");
    EXPECT_EQ(WideToUtf8(platform::GetTempFolder()), "C:\\var\\tmp\\me\\");
    return;
  }
  {
    CScopedEnvironment tmp("TMPDIR", "/var/tmp/me");
    EXPECT_EQ(WideToUtf8(platform::GetTempFolder()), "/var/tmp/me/");
  }
  {
    CScopedEnvironment tmp("TMPDIR", nullptr);
    EXPECT_EQ(WideToUtf8(platform::GetTempFolder()), "/tmp/");
  }
}

TEST(KnownFoldersTest, UniqueTempFilesAreNewAndDistinct) {
  fixture::CTestFolder folder;
  std::set<std::u16string> made;
  for (int i = 0; i < 20; ++i) {
    const std::u16string path = platform::CreateUniqueTempFile(fixture::U16(folder.Path()), u"nuv");
    ASSERT_FALSE(path.empty());
    const std::filesystem::path native(path);
    EXPECT_EQ(native.parent_path(), folder.Path());
    EXPECT_EQ(native.filename().string().rfind("nuv", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(native));
    EXPECT_EQ(std::filesystem::file_size(native), 0u);
    made.insert(path);
  }
  EXPECT_EQ(made.size(), 20u);
  EXPECT_TRUE(platform::CreateUniqueTempFile(fixture::U16(folder.Path()), u"../x").empty());
  EXPECT_TRUE(platform::CreateUniqueTempFile(fixture::U16(folder / "absent"), u"x").empty());
}

}  // namespace
