/*
 * Checks where the platform layer looks for the program, its settings and its temporary files. The
 * folder tests set environment variables through a scoped helper and compare the path that comes
 * back. The temporary-file test creates real files in a folder of its own and inspects them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/code_page.h"
#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "test_folder.h"

namespace {

using platform::WideToUtf8;

// Sets an environment variable for one test and restores it afterwards.
class CScopedEnvironment {
 public:
  // A null value removes the variable for the length of the scope.
  CScopedEnvironment(const char* name, const char* value) : name(name) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv(name)) previous = old;
    // Kept apart from previous so that a variable that was set but empty is restored as empty and
    // not removed.
    hadValue = std::getenv(name) != nullptr;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~CScopedEnvironment() {
    if (hadValue) {
      ::setenv(name, previous.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  // Only the pointer is stored and the destructor uses it again, so the name must outlive the
  // object, as a string literal does.
  const char* name;
  std::string previous;
  bool hadValue = false;
};

TEST(KnownFoldersTest, ExecutableIsThisTestProgram) {
  const std::string path = WideToUtf8(platform::GetExecutablePath());
  // The expected name is that of the test program, so renaming the program means changing it here.
  EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
  EXPECT_TRUE(std::filesystem::path(path).is_absolute());
}

TEST(KnownFoldersTest, AppDataFollowsXdgConfigHomeThenHome) {
  {
    CScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config/");
    EXPECT_EQ(WideToUtf8(platform::GetAppDataFolder()), "/srv/config");
  }
  {
    // The XDG rules accept absolute paths only, so a relative one falls back to .config below
    // HOME.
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

TEST(KnownFoldersTest, TempFolderHasATrailingSeparator) {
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
    // The files stay in the folder between calls, so each call has to avoid the names already
    // taken.
    const std::u16string path = platform::CreateUniqueTempFile(fixture::U16(folder.Path()), u"nuv");
    ASSERT_FALSE(path.empty());
    const std::filesystem::path native = WideToUtf8(path);
    EXPECT_EQ(native.parent_path(), folder.Path());
    // Searching from position 0 only and expecting 0 tests that the name starts with the prefix.
    EXPECT_EQ(native.filename().string().rfind("nuv", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(native));
    EXPECT_EQ(std::filesystem::file_size(native), 0u);
    made.insert(path);
  }
  EXPECT_EQ(made.size(), 20u);
  // A prefix containing a separator could place the file outside the folder. This failure and a
  // missing folder are both reported as an empty path.
  EXPECT_TRUE(platform::CreateUniqueTempFile(fixture::U16(folder.Path()), u"../x").empty());
  EXPECT_TRUE(platform::CreateUniqueTempFile(fixture::U16(folder / "absent"), u"x").empty());
}

}  // namespace
