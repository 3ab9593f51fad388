// A confined folder writes only into the folder it holds, reached without following links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_link.h"
#include "platform/confined_folder.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "test_folder.h"
#include "test_system.h"

namespace {

using fixture::ReadAll;
using fixture::U16;
using fixture::WriteText;
using platform::CConfinedFolder;
using platform::FolderCreation;
using platform::FolderWalk;
namespace fs = std::filesystem;

void WriteThrough(std::FILE* stream, const std::string& text) {
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), stream), text.size());
  EXPECT_EQ(std::fclose(stream), 0);
}

TEST(ConfinedFolderTest, EnterCreatesOpensAndReplacesAsAsked) {
  fixture::CTestFolder folder;
  CConfinedFolder root;
  ASSERT_EQ(root.OpenRoot(U16(folder.Path())), FolderWalk::OPENED);

  CConfinedFolder below;
  EXPECT_EQ(root.Enter({u"a", u"b"}, FolderCreation::OPEN_ONLY, below), FolderWalk::FAILED);
  EXPECT_FALSE(fs::exists(folder / "a"));
  ASSERT_EQ(root.Enter({u"a", u"b"}, FolderCreation::CREATE, below), FolderWalk::OPENED);
  EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
  WriteThrough(below.CreateNewFile(u"file"), "made");
  EXPECT_EQ(ReadAll(folder / "a" / "b" / "file"), "made");

  // A read-only file in the way stays unless the walk may replace files.
  WriteText(folder / "a" / "c", "in the way");
  fs::permissions(folder / "a" / "c", fs::perms::owner_read);
  EXPECT_EQ(root.Enter({u"a", u"c"}, FolderCreation::CREATE, below), FolderWalk::FAILED);
  EXPECT_EQ(ReadAll(folder / "a" / "c"), "in the way");
  EXPECT_EQ(root.Enter({u"a", u"c"}, FolderCreation::CREATE_REPLACING_FILES, below),
            FolderWalk::OPENED);
  EXPECT_TRUE(fs::is_directory(folder / "a" / "c"));

  // The root must be a folder.
  CConfinedFolder notAFolder;
  EXPECT_EQ(notAFolder.OpenRoot(U16(folder / "a" / "b" / "file")), FolderWalk::FAILED);
  EXPECT_FALSE(notAFolder.IsOpen());
}

TEST(ConfinedFolderTest, FilesAreNewRenamedAndRemovedInThatFolderOnly) {
  fixture::CTestFolder folder;
  CConfinedFolder root;
  ASSERT_EQ(root.OpenRoot(U16(folder.Path())), FolderWalk::OPENED);
  WriteThrough(root.CreateNewFile(u"part"), "new");
  WriteText(folder / "target", "old");
  EXPECT_EQ(root.CreateNewFile(u"target"), nullptr);
  EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(root.RenameReplace(u"part", u"target"));
  EXPECT_EQ(ReadAll(folder / "target"), "new");
  EXPECT_FALSE(fs::exists(folder / "part"));
  EXPECT_TRUE(root.RemoveFile(u"target"));
  EXPECT_FALSE(fs::exists(folder / "target"));

  // Names are single components of this folder: no separator, no climbing, no stream.
  std::vector<std::u16string> refused = {u"", u".", u"..", u"../x", u"a/b"};
  // On Windows a backslash separates too, and "a:b" would name a stream of "a".
  if (test_support::ON_WINDOWS) refused.insert(refused.end(), {u"a\\b", u"..\\x", u"a:b"});
  for (const std::u16string& name : refused) {
    SCOPED_TRACE(platform::WideToUtf8(name));
    CConfinedFolder below;
    EXPECT_EQ(root.CreateNewFile(name), nullptr);
    EXPECT_EQ(root.Enter({name}, FolderCreation::CREATE, below), FolderWalk::FAILED);
    EXPECT_FALSE(root.RenameReplace(u"x", name));
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder.Path())) left.push_back(entry.path());
  EXPECT_TRUE(left.empty());
}

// Names are taken literally: on Windows "NUL" or "CON" in a plain path would name a device and
// swallow what is written, reporting success.
TEST(ConfinedFolderTest, DeviceNamesAreFilesOfTheFolder) {
  fixture::CTestFolder folder;
  CConfinedFolder root;
  ASSERT_EQ(root.OpenRoot(U16(folder.Path())), FolderWalk::OPENED);
  for (const std::u16string name : {u"NUL", u"con.txt"}) {
    SCOPED_TRACE(platform::WideToUtf8(name));
    WriteThrough(root.CreateNewFile(name), "kept");
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(U16(folder.Path()), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);
    EXPECT_TRUE(root.RemoveFile(name));
  }
}

// Once held, the folder is the one written to: on POSIX it may be renamed and its old name
// taken by a decoy, on Windows the rename is refused while it is held; either way the file lands
// in the held folder.
TEST(ConfinedFolderTest, HeldFolderKeepsItsWrites) {
  fixture::CTestFolder folder;
  fs::create_directories(folder / "a" / "b");
  CConfinedFolder root;
  CConfinedFolder held;
  ASSERT_EQ(root.OpenRoot(U16(folder.Path())), FolderWalk::OPENED);
  ASSERT_EQ(root.Enter({u"a", u"b"}, FolderCreation::OPEN_ONLY, held), FolderWalk::OPENED);
  std::error_code error;
  fs::rename(folder / "a" / "b", folder / "a" / "moved", error);
  const bool renamed = !error;
  if (renamed) fs::create_directory(folder / "a" / "b");
  WriteThrough(held.CreateNewFile(u"f"), "x");
  EXPECT_EQ(fs::exists(folder / "a" / "moved" / "f"), renamed);
  EXPECT_EQ(fs::exists(folder / "a" / "b" / "f"), !renamed);
}

TEST(ConfinedFolderTest, LinksOnTheWayAreNeverFollowed) {
  fixture::CTestFolder folder;
  fs::create_directories(folder / "root" / "a");
  fs::create_directory(folder / "elsewhere");
  if (!fixture::MakeFolderLink(folder / "elsewhere", folder / "root" / "a" / "link") ||
      !fixture::MakeFolderLink(folder / "elsewhere", folder / "rootlink")) {
    GTEST_SKIP() << "this system cannot make links here (Wine 8 makes no junction or symlink)";
  }
  CConfinedFolder root;
  CConfinedFolder below;
  EXPECT_EQ(root.OpenRoot(U16(folder / "rootlink")), FolderWalk::THROUGH_LINK);
  ASSERT_EQ(root.OpenRoot(U16(folder / "root")), FolderWalk::OPENED);
  for (FolderCreation creation : {FolderCreation::OPEN_ONLY, FolderCreation::CREATE,
                                  FolderCreation::CREATE_REPLACING_FILES}) {
    EXPECT_EQ(root.Enter({u"a", u"link", u"deeper"}, creation, below), FolderWalk::THROUGH_LINK);
  }
  EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "root" / "a" / "link")));  // not replaced
}

// Wine cannot make links, but it shows the host's: Debian's /var/run is a link to /run, seen as
// Z:\var\run. Wine opens such a link's target even with FILE_FLAG_OPEN_REPARSE_POINT, so this
// is the case that proves the backend's own checks.
TEST(ConfinedFolderTest, AHostLinkSeenThroughWineIsNeverFollowed) {
  const std::u16string host = u"Z:\\var";
  if (!test_support::ON_WINDOWS || !platform::IsSymbolicLink(host + u"\\run")) {
    GTEST_SKIP() << "no host link to look at here (Wine on a host whose /var/run is a link)";
  }
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(host, entries));
  const auto run = std::find_if(entries.begin(), entries.end(),
                                [](const auto& entry) { return entry.name == u"run"; });
  ASSERT_NE(run, entries.end());
  EXPECT_TRUE(run->isSymbolicLink);
  EXPECT_FALSE(run->isDirectory);

  CConfinedFolder root;
  CConfinedFolder below;
  ASSERT_EQ(root.OpenRoot(host), FolderWalk::OPENED);
  EXPECT_EQ(root.Enter({u"run"}, FolderCreation::OPEN_ONLY, below), FolderWalk::THROUGH_LINK);
  EXPECT_EQ(root.Enter({u"run", u"nuvo-confined-test"}, FolderCreation::CREATE, below),
            FolderWalk::THROUGH_LINK);
  EXPECT_FALSE(fs::exists(fs::path(host + u"\\run\\nuvo-confined-test")));
  EXPECT_EQ(below.OpenRoot(host + u"\\run"), FolderWalk::THROUGH_LINK);
}

}  // namespace
