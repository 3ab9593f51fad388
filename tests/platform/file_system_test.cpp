#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "folder_link.h"
#include "scoped_environment.h"
#include "test_folder.h"
#include "test_system.h"

namespace {

using fixture::ReadAll;
using fixture::U16;
using fixture::WriteText;
namespace fs = std::filesystem;

TEST(FileSystemTest, KindsOfEntries) {
  fixture::CTestFolder folder;
  WriteText(folder / "file", "x");
  fs::create_directory(folder / "dir");

  EXPECT_TRUE(platform::PathFileExists(U16(folder / "file")));
  EXPECT_TRUE(platform::IsRegularFile(U16(folder / "file")));
  EXPECT_FALSE(platform::IsDirectory(U16(folder / "file")));
  EXPECT_TRUE(platform::IsDirectory(U16(folder / "dir")));
  EXPECT_FALSE(platform::IsRegularFile(U16(folder / "dir")));
  EXPECT_FALSE(platform::IsSymbolicLink(U16(folder / "dir")));
  EXPECT_FALSE(platform::PathFileExists(U16(folder / "gone")));
  EXPECT_EQ(platform::GetLastError(), ERROR_FILE_NOT_FOUND);
  // A NUL inside a path must not name the shorter path before it.
  EXPECT_FALSE(platform::PathFileExists(U16(folder / "file") + std::u16string(1, u'\0') + u"x"));
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);

  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(U16(folder.Path()), entries));
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, u"dir");
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_EQ(entries[1].name, u"file");
  EXPECT_FALSE(entries[1].isDirectory || entries[1].isSymbolicLink);

  EXPECT_FALSE(platform::ListDirectory(U16(folder / "file"), entries));
  EXPECT_TRUE(entries.empty());
}

TEST(FileSystemTest, LinksAreReportedNotFollowed) {
  fixture::CTestFolder folder;
  fs::create_directory(folder / "dir");
  if (!fixture::MakeFolderLink(folder / "dir", folder / "dirlink") ||
      !fixture::MakeFolderLink(folder / "gone", folder / "dangling")) {
    GTEST_SKIP() << "this system cannot make links here (Wine 8 makes no junction or symlink)";
  }
  EXPECT_TRUE(platform::IsSymbolicLink(U16(folder / "dirlink")));
  EXPECT_TRUE(platform::IsDirectory(U16(folder / "dirlink")));  // followed where asked
  EXPECT_TRUE(platform::PathFileExists(U16(folder / "dangling")));  // the link itself is there
  EXPECT_TRUE(platform::IsSymbolicLink(U16(folder / "dangling")));
  EXPECT_FALSE(platform::IsDirectory(U16(folder / "dangling")));

  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(U16(folder.Path()), entries));
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, u"dangling");
  EXPECT_TRUE(entries[0].isSymbolicLink);
  EXPECT_EQ(entries[2].name, u"dirlink");
  EXPECT_TRUE(entries[2].isSymbolicLink);
  EXPECT_FALSE(entries[2].isDirectory);  // never walked into by mistake
}

TEST(FileSystemTest, CanonicalPathsResolveDotsAndNeedAnEntry) {
  fixture::CTestFolder folder;
  WriteText(folder / "f", "x");
  fs::create_directory(folder / "a");
  const std::u16string direct = platform::CanonicalPath(U16(folder / "f"));
  ASSERT_FALSE(direct.empty());
  EXPECT_TRUE(fs::path(direct).is_absolute());
  EXPECT_EQ(fs::path(direct).filename(), "f");
  EXPECT_EQ(platform::CanonicalPath(U16(folder / "a" / ".." / "." / "f")), direct);
  EXPECT_TRUE(platform::CanonicalPath(U16(folder / "absent")).empty());
  EXPECT_TRUE(platform::CanonicalPath(u"").empty());
}

TEST(FileSystemTest, FoldersAreMadeOneAtATime) {
  fixture::CTestFolder folder;
  EXPECT_TRUE(platform::CreateDirectory(U16(folder / "a")));
  EXPECT_FALSE(platform::CreateDirectory(U16(folder / "a")));
  EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
  // The parent x is missing and must not be made along the way; the code differs from the one for
  // a folder that already exists.
  EXPECT_FALSE(platform::CreateDirectory(U16(folder / "x" / "y")));
  EXPECT_EQ(platform::GetLastError(), ERROR_PATH_NOT_FOUND);
  WriteText(folder / "a" / "f", "x");
  // The folder still holds f, so it may not be removed until that file is gone.
  EXPECT_FALSE(platform::RemoveDirectory(U16(folder / "a")));
  EXPECT_TRUE(platform::DeleteFile(U16(folder / "a" / "f")));
  EXPECT_TRUE(platform::RemoveDirectory(U16(folder / "a")));
  EXPECT_FALSE(fs::exists(folder / "a"));
}

TEST(FileSystemTest, ReadOnlyFilesAreNeitherDeletedNorReplaced) {
  fixture::CTestFolder folder;
  const auto file = folder / "ro.txt";
  WriteText(file, "keep");
  WriteText(folder / "other.txt", "new");
  ASSERT_TRUE(platform::SetReadOnly(U16(file), true));
  EXPECT_TRUE(platform::IsReadOnly(U16(file)));
  // POSIX lets a file be unlinked or renamed over if its folder is writable, whatever the file's
  // own mode. The refusals here therefore have to come from a check in the platform functions.
  EXPECT_FALSE(platform::DeleteFile(U16(file)));
  EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(platform::CopyFileReplace(U16(folder / "other.txt"), U16(file)));
  EXPECT_FALSE(platform::MoveFileReplace(U16(folder / "other.txt"), U16(file)));
  EXPECT_EQ(ReadAll(file), "keep");
  // A refused move must keep its source too, or the new content would be lost.
  EXPECT_TRUE(fs::exists(folder / "other.txt"));

  ASSERT_TRUE(platform::SetReadOnly(U16(file), false));
  EXPECT_FALSE(platform::IsReadOnly(U16(file)));
  EXPECT_TRUE(platform::DeleteFile(U16(file)));
  EXPECT_FALSE(fs::exists(file));
}

TEST(FileSystemTest, CopyAndMoveReplaceTheTarget) {
  fixture::CTestFolder folder;
  // At 200000 bytes the content is longer than a 64 KiB buffer, so a copy that stopped after one
  // such block would show.
  const std::string content(200000, 'c');
  WriteText(folder / "src", content);
  // The execute bit is one that a newly written file does not have, so equal permissions below
  // prove that the mode was copied and not just left as it was.
  fs::permissions(folder / "src", fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::owner_exec);
  WriteText(folder / "dst", "old");
  ASSERT_TRUE(platform::CopyFileReplace(U16(folder / "src"), U16(folder / "dst")));
  EXPECT_EQ(ReadAll(folder / "dst"), content);
  EXPECT_EQ(fs::status(folder / "dst").permissions(), fs::status(folder / "src").permissions());
  EXPECT_EQ(fs::last_write_time(folder / "dst"), fs::last_write_time(folder / "src"));

  // A failed copy leaves the target as it was.
  EXPECT_FALSE(platform::CopyFileReplace(U16(folder / "absent"), U16(folder / "dst")));
  EXPECT_EQ(platform::GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadAll(folder / "dst"), content);

  WriteText(folder / "moved", "m");
  ASSERT_TRUE(platform::MoveFileReplace(U16(folder / "moved"), U16(folder / "dst")));
  EXPECT_EQ(ReadAll(folder / "dst"), "m");
  EXPECT_FALSE(fs::exists(folder / "moved"));

  std::vector<std::uint8_t> data;
  ASSERT_TRUE(platform::ReadWholeFile(U16(folder / "src"), data));
  EXPECT_EQ(std::string(data.begin(), data.end()), content);
  EXPECT_FALSE(platform::ReadWholeFile(U16(folder / "absent"), data));
  EXPECT_FALSE(platform::ReadWholeFile(U16(folder.Path()), data));

  // Three files were written, src, dst and moved, and the move used up the last, so two must
  // remain.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.Path())) ++entries;
  EXPECT_EQ(entries, 2);  // no temporaries left behind
}

// The finished download's rename: it never replaces what is already at the target.
TEST(FileSystemTest, PlainMoveNeverReplaces) {
  fixture::CTestFolder folder;
  WriteText(folder / "working.td", "downloaded");
  WriteText(folder / "taken", "someone's");
  EXPECT_FALSE(platform::MoveFile(U16(folder / "working.td"), U16(folder / "taken")));
  EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadAll(folder / "taken"), "someone's");
  EXPECT_EQ(ReadAll(folder / "working.td"), "downloaded");
  ASSERT_TRUE(platform::MoveFile(U16(folder / "working.td"), U16(folder / "game.zip")));
  EXPECT_EQ(ReadAll(folder / "game.zip"), "downloaded");
  EXPECT_FALSE(fs::exists(folder / "working.td"));
}

TEST(FileSystemTest, DeleteAtRestartRefusesALineBreak) {
  // A line break would turn one path into two others in a pending list.
  EXPECT_FALSE(platform::DeleteFileAtRestart(u"/data/x\n/etc/passwd"));
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(platform::DeleteFileAtRestart(u""));
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(FileSystemTest, DeleteAtRestartAppendsToThePendingList) {
  if (test_support::ON_WINDOWS) {
    GTEST_SKIP() << "Windows keeps the list itself (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT)";
  }
  fixture::CTestFolder folder;
  fixture::CScopedEnvironment config("XDG_CONFIG_HOME", folder.Path().string().c_str());
  EXPECT_TRUE(platform::DeleteFileAtRestart(u"/data/game/a.P2P"));
  EXPECT_TRUE(platform::DeleteFileAtRestart(u"/data/game/b \u00E9.mem"));
  EXPECT_EQ(ReadAll(folder / "NuvoGame5" / "pending-delete.txt"),
            "/data/game/a.P2P\n/data/game/b \xC3\xA9.mem\n");
}

TEST(FileSystemTest, DeleteAtRestartIsTheSystemsOwnOnWindows) {
  if (!test_support::ON_WINDOWS) GTEST_SKIP() << "POSIX keeps a list file (the case above)";
  fixture::CTestFolder folder;
  const fs::path file = folder.Path() / fs::path(u8"a \u00E9.P2P");
  WriteText(file, "x");
  EXPECT_TRUE(platform::DeleteFileAtRestart(U16(file)));
  EXPECT_TRUE(fs::exists(file));  // until the next start
}

}  // namespace
