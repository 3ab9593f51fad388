#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../platform/folder_link.h"
#include "platform/code_page.h"
#include "platform/path.h"
#include "platform/version_note.h"
#include "paths/app_paths.h"
#include "temp_folder.h"

// This test executable stands in for the host: its file version names the version folder.
NUVO_DEFINE_VERSION_NOTE(5, 12, 0, 1000);

namespace fs = std::filesystem;

namespace {

std::u16string W(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

// A relative path written with '/' in the system's spelling.
std::u16string Native(const std::string& rel) {
  std::u16string path = platform::Utf8ToWide(rel);
  for (char16_t& c : path) {
    if (c == u'/') c = platform::PATH_SEPARATOR;
  }
  return path;
}

class TempClientFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::make_unique<test_support::CTempFolder>("nuvo-paths-");
    root = temp->Path();
  }
  void TearDown() override { temp.reset(); }
  void Dir(const std::string& rel) { fs::create_directories(root / rel); }
  void File(const std::string& rel) { std::ofstream(root / rel) << "x"; }
  std::u16string Find(const std::u16string& versionDir, const std::u16string& rel) {
    return FindVersionDirPathIn(W(root), versionDir, rel);
  }
  std::u16string Expect(const std::string& rel) {
    return W(root) + platform::PATH_SEPARATOR + Native(rel);
  }
  std::unique_ptr<test_support::CTempFolder> temp;
  fs::path root;
};

TEST_F(TempClientFolder, OwnVersionFolderWins) {
  Dir("5.1.0.1000");
  Dir("5.0.0.900");
  EXPECT_EQ(Find(u"5.1.0.1000/", u""), Expect("5.1.0.1000/"));
}

TEST_F(TempClientFolder, AnotherVersionFolderServesWhenOwnIsMissing) {
  Dir("5.0.0.900/Nuvo");
  Dir("plugin");  // letters in the name: never a version folder
  EXPECT_EQ(Find(u"5.1.0.1000/", u""), Expect("5.0.0.900/"));
  EXPECT_EQ(Find(u"5.1.0.1000/", u"Nuvo"), Expect("5.0.0.900/Nuvo"));
}

TEST_F(TempClientFolder, NoVersionFolderFallsBackToTheExecutableFolder) {
  Dir("plugin");
  File("1.2.3");  // a file, not a folder
  EXPECT_EQ(Find(u"5.1.0.1000/", u"Nuvo"), Expect("Nuvo"));
  EXPECT_EQ(Find(u"5.1.0.1000/", u""), Expect(""));
}

TEST_F(TempClientFolder, OnlyTheFirstListedVersionFolderIsTried) {
  Dir("1.2.3");
  // The relative file is not in 1.2.3: the executable folder is the answer even though it does
  // not hold the file either.
  EXPECT_EQ(Find(u"5.1.0.1000/", u"Nuvo"), Expect("Nuvo"));
}

TEST_F(TempClientFolder, WithoutVersionTheExecutableFolderIsTheFirstCandidate) {
  Dir("Nuvo");
  Dir("4.0.0.1");
  EXPECT_EQ(Find(std::u16string(1, platform::PATH_SEPARATOR), u"Nuvo"), Expect("Nuvo"));
}

TEST(AppPaths, VersionFolderNameIsTheExecutablesVersionAndOneSeparator) {
  EXPECT_EQ(GetExeVersionDir(), u"5.12.0.1000" + std::u16string(1, platform::PATH_SEPARATOR));
}

// The version folder here is a link: the listing never offers it, so the search reaches it only
// under the name computed from the executable's version.
TEST_F(TempClientFolder, OnlyTheComputedVersionNameReachesAnUnlistedVersionFolder) {
  Dir("current/Nuvo");
  if (!fixture::MakeFolderLink(root / "current", root / "5.12.0.1000")) {
    GTEST_SKIP() << "this system cannot make links here (Wine 8 makes no junction or symlink)";
  }
  EXPECT_EQ(Find(GetExeVersionDir(), u"Nuvo"), Expect("5.12.0.1000/Nuvo"));
  EXPECT_EQ(Find(GetExeVersionDir(), u""), Expect("5.12.0.1000/"));
}

TEST(AppPaths, ExecutableFolderStaysCachedWhenTheCurrentDirectoryChanges) {
  const std::u16string before = GetExeDirPath(u"");
  const fs::path cwd = fs::current_path();
  fs::current_path(fs::temp_directory_path());
  EXPECT_EQ(GetExeDirPath(u""), before);
  EXPECT_EQ(GetExeDirPath(u"plugin/xunlei"), before + Native("plugin/xunlei"));
  fs::current_path(cwd);
  EXPECT_EQ(before.back(), platform::PATH_SEPARATOR);
}

TEST(AppPaths, SettingsAndForwardingFilesLiveInTheUserDataFolder) {
  const std::u16string data = GetUserDataPath(u"");
  EXPECT_TRUE(data.ends_with(Native("NuvoGame5/"))) << platform::WideToUtf8(data);
  EXPECT_EQ(GetSettingsIniPath(), data + Native("data/NuvoGame.ini"));
  EXPECT_EQ(GetCmdLineIniPath(), data + Native("temp/NuvoGame5CmdLine.ini"));
}

}  // namespace
