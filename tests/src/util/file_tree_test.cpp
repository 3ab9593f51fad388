#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbolic_link.h"
#include "util/file_tree.h"
#include "util_test_support.h"

namespace {

using namespace util_test;

// ---------------------------------------------------------------- EnsureDirectory

TEST(EnsureDirectory, ExistingFolderIsKeptWithItsContent) {
  CScratchFolder scratch;
  fs::create_directory(scratch / "d");
  WriteFile(scratch / "d/keep.txt", "x");
  EXPECT_TRUE(EnsureDirectory(Wide(scratch / "d")));
  EXPECT_EQ(ReadAll(scratch / "d/keep.txt"), "x");
}

TEST(EnsureDirectory, ReadOnlyFileInTheWayIsReplacedByAFolder) {
  CScratchFolder scratch;
  WriteFile(scratch / "d", "file");
  MakeReadOnly(scratch / "d");
  EXPECT_TRUE(EnsureDirectory(Wide(scratch / "d")));
  EXPECT_TRUE(fs::is_directory(scratch / "d"));
}

TEST(EnsureDirectory, LinkInTheWayIsRemovedAndItsTargetKept) {
  CScratchFolder scratch;
  WriteFile(scratch / "target.txt", "t");
  MakeReadOnly(scratch / "target.txt");
  if (!test_support::MakeSymbolicLink(scratch / "target.txt", scratch / "d")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  EXPECT_TRUE(EnsureDirectory(Wide(scratch / "d")));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(scratch / "d")));
  EXPECT_EQ(ReadAll(scratch / "target.txt"), "t");
  EXPECT_FALSE(IsOwnerWritable(scratch / "target.txt"));
}

TEST(EnsureDirectory, FailsForEmptyPathAndMissingParent) {
  CScratchFolder scratch;
  EXPECT_FALSE(EnsureDirectory(u""));
  EXPECT_FALSE(EnsureDirectory(Wide(scratch / "missing/d")));
  EXPECT_FALSE(fs::exists(scratch / "missing"));
}

// ---------------------------------------------------------------- MakeDirectoryChain

struct ChainCase {
  const char* name;
  std::string relative;  // appended to the scratch folder and '/'
  bool expected;
  std::vector<std::string> tree;  // what exists afterwards
};

class MakeDirectoryChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(MakeDirectoryChainTest, CreatesFoldersBeforeEachSeparator) {
  const ChainCase& c = GetParam();
  CScratchFolder scratch;
  EXPECT_EQ(MakeDirectoryChain(Wide(scratch.Path().string() + "/" + c.relative)), c.expected);
  EXPECT_EQ(ListTree(scratch.Path()), c.tree);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MakeDirectoryChainTest,
    ::testing::Values(
        ChainCase{"TrailingSeparator", "x/y/z/", true, {"x/", "x/y/", "x/y/z/"}},
        ChainCase{"LastComponentNotCreated", "x/y/z", true, {"x/", "x/y/"}},
        ChainCase{"WindowsSeparators", "x\\y\\z\\", true, {"x/", "x/y/", "x/y/z/"}},
        // Backslashes split first: "a\b/c" is one step, whose parent a\b does not exist yet.
        ChainCase{"BackslashesSplitFirst", "a\\b/c\\", false, {"a/"}},
        ChainCase{"ForwardSlashesAfterLastBackslash", "a\\b/c/", true, {"a/", "a/b/", "a/b/c/"}},
        ChainCase{"RepeatedSeparators", "p//q/", true, {"p/", "p/q/"}},
        ChainCase{"NothingAfterScratch", "", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeDirectoryChain, RootsAreAcceptedWithoutCreatingAnything) {
  for (const char16_t* root : {u"/", u"\\", u"C:\\", u"c:/", u"\\\\server\\share", u"//server/share/"}) {
    EXPECT_TRUE(MakeDirectoryChain(root)) << std::string(root, root + std::char_traits<char16_t>::length(root));
  }
}

TEST(MakeDirectoryChain, OverLongOrEmptyPathFails) {
  CScratchFolder scratch;
  std::string base = scratch.Path().string() + "/";
  const std::string longPath = base + std::string(261 - base.size() - 1, 'a') + "/";
  ASSERT_EQ(longPath.size(), 261u);
  EXPECT_FALSE(MakeDirectoryChain(Wide(longPath)));
  EXPECT_TRUE(ListTree(scratch.Path()).empty());
  // 260 characters are still allowed.
  EXPECT_TRUE(MakeDirectoryChain(Wide(longPath.substr(0, 259) + "/")));
  EXPECT_FALSE(MakeDirectoryChain(u""));
  EXPECT_FALSE(MakeDirectoryChain(u"relative-without-separator"));
}

// ---------------------------------------------------------------- CopyTree

TEST(CopyTree, CopiesNestedTreeOverTargetKeepingTargetOnlyEntries) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "src/sub/deeper");
  WriteFile(scratch / "src/a.txt", "new a");
  WriteFile(scratch / "src/sub/b.bin", std::string("\0\1\2", 3));
  WriteFile(scratch / "src/sub/deeper/c.txt", "c");
  WriteFile(scratch / "src/.hidden", "h");
  fs::create_directories(scratch / "dst/sub");
  WriteFile(scratch / "dst/a.txt", "old a, longer than the new one");
  WriteFile(scratch / "dst/only-in-target.txt", "stays");
  WriteFile(scratch / "dst/sub/old.txt", "stays too");

  EXPECT_TRUE(CopyTree(Wide(scratch / "src"), Wide(scratch / "dst")));

  EXPECT_EQ(ListTree(scratch / "dst"),
            (std::vector<std::string>{".hidden", "a.txt", "only-in-target.txt", "sub/",
                                      "sub/b.bin", "sub/deeper/", "sub/deeper/c.txt",
                                      "sub/old.txt"}));
  EXPECT_EQ(ReadAll(scratch / "dst/a.txt"), "new a");
  EXPECT_EQ(ReadAll(scratch / "dst/sub/b.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(ReadAll(scratch / "dst/sub/old.txt"), "stays too");
}

TEST(CopyTree, ReadOnlyFileReplacesReadOnlyTargetAndEndsWritable) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "src");
  fs::create_directories(scratch / "dst");
  WriteFile(scratch / "src/r.txt", "from source");
  WriteFile(scratch / "dst/r.txt", "old");
  MakeReadOnly(scratch / "src/r.txt");
  MakeReadOnly(scratch / "dst/r.txt");

  CopyTree(Wide(scratch / "src"), Wide(scratch / "dst"));

  EXPECT_EQ(ReadAll(scratch / "dst/r.txt"), "from source");
  EXPECT_TRUE(IsOwnerWritable(scratch / "dst/r.txt"));
  EXPECT_FALSE(IsOwnerWritable(scratch / "src/r.txt"));
}

TEST(CopyTree, CreatesMissingTargetAndItsParentOnly) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "src");
  WriteFile(scratch / "src/f.txt", "f");

  EXPECT_TRUE(CopyTree(Wide(scratch / "src"), Wide(scratch / "p/t")));
  EXPECT_EQ(ReadAll(scratch / "p/t/f.txt"), "f");

  // Two missing levels above the target: nothing is copied.
  CopyTree(Wide(scratch / "src"), Wide(scratch / "q/r/t"));
  EXPECT_FALSE(fs::exists(scratch / "q"));
}

TEST(CopyTree, MissingOrUnlistableSourceFails) {
  CScratchFolder scratch;
  WriteFile(scratch / "file.txt", "not a folder");
  EXPECT_FALSE(CopyTree(Wide(scratch / "missing"), Wide(scratch / "t1")));
  EXPECT_FALSE(fs::exists(scratch / "t1"));
  EXPECT_FALSE(CopyTree(Wide(scratch / "file.txt"), Wide(scratch / "t2")));
}

TEST(CopyTree, LinksInSourceAreNotFollowed) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "outside");
  WriteFile(scratch / "outside/secret.txt", "secret");
  fs::create_directories(scratch / "src");
  WriteFile(scratch / "src/plain.txt", "p");
  if (!test_support::MakeSymbolicLink(scratch / "outside", scratch / "src/dirlink")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  if (!test_support::MakeSymbolicLink(scratch / "outside/secret.txt", scratch / "src/filelink")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }

  CopyTree(Wide(scratch / "src"), Wide(scratch / "dst"));

  EXPECT_EQ(ListTree(scratch / "dst"), std::vector<std::string>{"plain.txt"});
}

TEST(CopyTree, LinksInTargetAreReplacedNotWrittenThrough) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "outside");
  WriteFile(scratch / "outside/f.txt", "outside file");
  fs::create_directories(scratch / "src/sub");
  WriteFile(scratch / "src/sub/f.txt", "copied");
  WriteFile(scratch / "src/g.txt", "copied g");
  fs::create_directories(scratch / "dst");
  if (!test_support::MakeSymbolicLink(scratch / "outside", scratch / "dst/sub")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  if (!test_support::MakeSymbolicLink(scratch / "outside/f.txt", scratch / "dst/g.txt")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }

  CopyTree(Wide(scratch / "src"), Wide(scratch / "dst"));

  EXPECT_EQ(ListTree(scratch / "outside"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(ReadAll(scratch / "outside/f.txt"), "outside file");
  EXPECT_FALSE(fs::is_symlink(scratch / "dst/sub"));
  EXPECT_EQ(ReadAll(scratch / "dst/sub/f.txt"), "copied");
  EXPECT_FALSE(fs::is_symlink(scratch / "dst/g.txt"));
  EXPECT_EQ(ReadAll(scratch / "dst/g.txt"), "copied g");
}

TEST(CopyTree, EntriesWithPathsOver259CharactersAreSkipped) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "src");
  const std::size_t base = (scratch / "dst/").string().size();
  const std::string fits(259 - base, 'f');
  const std::string tooLong(260 - base, 'g');
  WriteFile(scratch / "src" / fits, "fits");
  WriteFile(scratch / "src" / tooLong, "too long");

  CopyTree(Wide(scratch / "src"), Wide(scratch / "dst"));

  EXPECT_EQ(ListTree(scratch / "dst"), std::vector<std::string>{fits});
}

// ---------------------------------------------------------------- DeleteTree

struct DeleteCase {
  const char* name;
  std::string suffix;  // how the tree's path is written after the scratch folder
};

class DeleteTreeSpelling : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteTreeSpelling, RemovesTreeWithReadOnlyEntries) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "tree/ro-dir/inner");
  WriteFile(scratch / "tree/top.txt", "t");
  WriteFile(scratch / "tree/ro-file.txt", "r");
  WriteFile(scratch / "tree/ro-dir/inner/deep.txt", "d");
  MakeReadOnly(scratch / "tree/ro-file.txt");
  MakeReadOnly(scratch / "tree/ro-dir/inner/deep.txt");
  MakeReadOnly(scratch / "tree/ro-dir/inner");
  MakeReadOnly(scratch / "tree/ro-dir");

  EXPECT_TRUE(DeleteTree(Wide(scratch.Path().string() + GetParam().suffix)));
  EXPECT_FALSE(fs::exists(scratch / "tree"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, DeleteTreeSpelling,
                         ::testing::Values(DeleteCase{"Plain", "/tree"},
                                           DeleteCase{"TrailingSeparator", "/tree/"},
                                           DeleteCase{"Backslashes", "\\tree\\"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeleteTree, MissingOrEmptyPathFails) {
  CScratchFolder scratch;
  EXPECT_FALSE(DeleteTree(u""));
  EXPECT_FALSE(DeleteTree(u"/"));
  EXPECT_FALSE(DeleteTree(Wide(scratch / "missing")));
}

TEST(DeleteTree, LinksInsideAreRemovedWithoutTouchingTheirTargets) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "outside/sub");
  WriteFile(scratch / "outside/keep.txt", "k");
  WriteFile(scratch / "outside/sub/keep2.txt", "k2");
  MakeReadOnly(scratch / "outside/keep.txt");
  fs::create_directories(scratch / "tree");
  if (!test_support::MakeSymbolicLink(scratch / "outside", scratch / "tree/dirlink")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  if (!test_support::MakeSymbolicLink(scratch / "outside/keep.txt", scratch / "tree/filelink")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  if (!test_support::MakeSymbolicLink(scratch / "nowhere", scratch / "tree/dangling")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }

  EXPECT_TRUE(DeleteTree(Wide(scratch / "tree")));

  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "tree")));
  EXPECT_EQ(ListTree(scratch / "outside"),
            (std::vector<std::string>{"keep.txt", "sub/", "sub/keep2.txt"}));
  EXPECT_FALSE(IsOwnerWritable(scratch / "outside/keep.txt"));
}

TEST(DeleteTree, PathThatIsALinkIsLeftAlone) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "real");
  WriteFile(scratch / "real/f.txt", "f");
  if (!test_support::MakeSymbolicLink(scratch / "real", scratch / "link")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }

  EXPECT_FALSE(DeleteTree(Wide(scratch / "link")));
  EXPECT_TRUE(fs::is_symlink(scratch / "link"));
  EXPECT_EQ(ReadAll(scratch / "real/f.txt"), "f");
}

}  // namespace
