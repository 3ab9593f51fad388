#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "environment_override.h"
#include "platform/file_system.h"
#include "param_name.h"
#include "symbolic_link.h"
#include "test_system.h"
#include "util/unzip_to_folder.h"
#include "util_test_support.h"
#include "zip_builder.h"

namespace {

using namespace util_test;

struct CapturedRun {
  bool result = false;
  std::vector<std::string> lines;
};

CapturedRun Unzip(const fs::path& archive, const std::string& destination,
                  const ZipLimits& limits = DefaultZipLimits()) {
  CapturedRun run;
  run.result = UnzipToFolder(Wide(archive), Wide(destination),
                             [&](const std::string& line) { run.lines.push_back(line); },
                             limits) != 0;
  return run;
}

std::string Folder(const CScratchFolder& scratch, const std::string& name) {
  return (scratch / name).string() + "/";
}

// Temporary names of unfinished files start like this.
bool HasLeftoverTemporaryFiles(const fs::path& root) {
  for (const std::string& entry : ListTree(root)) {
    if (entry.find(".~nz") != std::string::npos) return true;
  }
  return false;
}

TEST(UnzipToFolder, FolderEntryThenFile) {
  CScratchFolder scratch;
  WriteZip(scratch / "a.zip", {{.name = "a/"}, {.name = "a/x.txt", .data = "x content"}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"creating directory: a/\n",
                                                 " extracting: a/x.txt\n"}));
  EXPECT_EQ(ListTree(scratch / "out"), (std::vector<std::string>{"a/", "a/x.txt"}));
  EXPECT_EQ(ReadAll(scratch / "out/a/x.txt"), "x content");
}

TEST(UnzipToFolder, MissingFolderEntriesAreCreatedForFiles) {
  CScratchFolder scratch;
  const std::string big(3 << 20, 'z');  // several copy blocks
  WriteZip(scratch / "a.zip", {{.name = "a/b/c.txt", .data = "c"},
                               {.name = "a/b/big.bin", .data = big},
                               {.name = "w\\v.txt", .data = "windows separator", .deflate = false},
                               {.name = "top.txt", .data = ""}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

  EXPECT_TRUE(run.result);
  EXPECT_EQ(ListTree(scratch / "out"),
            (std::vector<std::string>{"a/", "a/b/", "a/b/big.bin", "a/b/c.txt", "top.txt", "w/",
                                      "w/v.txt"}));
  EXPECT_EQ(ReadAll(scratch / "out/a/b/big.bin"), big);
  EXPECT_EQ(ReadAll(scratch / "out/w/v.txt"), "windows separator");
  EXPECT_EQ(ReadAll(scratch / "out/top.txt"), "");
}

TEST(UnzipToFolder, ExistingFileIsReplaced) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "out");
  WriteFile(scratch / "out/f.txt", "old and longer content");
  WriteZip(scratch / "a.zip", {{.name = "f.txt", .data = "new"}});

  EXPECT_TRUE(Unzip(scratch / "a.zip", Folder(scratch, "out")).result);
  EXPECT_EQ(ReadAll(scratch / "out/f.txt"), "new");
}

TEST(UnzipToFolder, DestinationWithoutTrailingSeparatorIsStillTheFolder) {
  CScratchFolder scratch;
  WriteZip(scratch / "a.zip", {{.name = "f.txt", .data = "f"}});

  EXPECT_TRUE(Unzip(scratch / "a.zip", (scratch / "out").string()).result);
  EXPECT_EQ(ListTree(scratch.Path()), (std::vector<std::string>{"a.zip", "out/", "out/f.txt"}));
}

// A name outside the 8-bit code page reaches the system only in its UTF-16 form.
TEST(UnzipToFolder, ArchiveWithANonAsciiPathIsOpened) {
  CScratchFolder scratch;
  const fs::path archive = scratch.Path() / fs::path(u8"пакет-ü-游戏.zip");
  WriteZip(archive, {{.name = "f.txt", .data = "f"}});
  ASSERT_TRUE(fs::exists(archive));

  EXPECT_TRUE(Unzip(archive, Folder(scratch, "out")).result);
  EXPECT_EQ(ReadAll(scratch / "out/f.txt"), "f");
}

// Ordinary Windows paths drop a name's trailing dots and spaces, so there such a name would make
// an entry nothing else can open or delete: it is skipped. Elsewhere it is an ordinary name.
TEST(UnzipToFolder, NamesEndingInADotOrSpaceAreKeptOnlyWhereTheSystemAllowsThem) {
  CScratchFolder scratch;
  WriteZip(scratch / "a.zip", {{.name = "a/b."},
                               {.name = "a/c "},
                               {.name = "a/d ./e.txt", .data = "e"},
                               {.name = "a/b/y.bin", .data = "y"}});

  EXPECT_TRUE(Unzip(scratch / "a.zip", Folder(scratch, "out")).result);
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(Wide(scratch / "out/a"), entries));
  std::vector<std::u16string> names;
  for (const platform::DirectoryEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  const std::vector<std::u16string> expected =
      test_support::ON_WINDOWS ? std::vector<std::u16string>{u"b"}
                               : std::vector<std::u16string>{u"b", u"b.", u"c ", u"d ."};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ReadAll(scratch / "out/a/b/y.bin"), "y");
}

// minizip refuses to open an archive without entries, so it counts as one that cannot be opened.
TEST(UnzipToFolder, EmptyArchiveIsRefusedAndCreatesNothing) {
  CScratchFolder scratch;
  WriteZip(scratch / "empty.zip", {});

  const CapturedRun run = Unzip(scratch / "empty.zip", Folder(scratch, "out/deeper"));

  EXPECT_FALSE(run.result);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(ListTree(scratch.Path()), std::vector<std::string>{"empty.zip"});
}

TEST(UnzipToFolder, FileThatIsNotAnArchiveCreatesNothing) {
  CScratchFolder scratch;
  WriteFile(scratch / "not.zip", std::string(4096, 'P') + "PK\x05\x06 but no archive");

  EXPECT_FALSE(Unzip(scratch / "not.zip", Folder(scratch, "out")).result);
  EXPECT_FALSE(Unzip(scratch / "missing.zip", Folder(scratch, "out")).result);
  EXPECT_FALSE(Unzip(scratch.Path(), Folder(scratch, "out")).result);
  EXPECT_FALSE(fs::exists(scratch / "out"));
}

TEST(UnzipToFolder, EncryptedEntryEndsTheWalk) {
  CScratchFolder scratch;
  WriteZip(scratch / "a.zip", {{.name = "before.txt", .data = "b"},
                               {.name = "secret.txt", .data = "secret data", .password = "pw"},
                               {.name = "after.txt", .data = "a"}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

  EXPECT_TRUE(run.result);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[1], "error -102 with zipfile in unzOpenCurrentFilePassword\n");
  EXPECT_EQ(ListTree(scratch / "out"), std::vector<std::string>{"before.txt"});
}

TEST(UnzipToFolder, CheckValueMismatchLeavesNoFileAndKeepsTheOldOne) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "out");
  WriteFile(scratch / "out/bad.txt", "previous version");
  const std::string data = "the stored bytes";
  WriteZip(scratch / "a.zip",
           {{.name = "good.txt", .data = "g"},
            {.name = "bad.txt", .data = DeflateRaw(data), .raw = true,
             .rawUncompressedSize = data.size(), .rawCrc = Crc32(data) ^ 1},
            {.name = "after.txt", .data = "a"}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.lines.back(), "error -105 with zipfile in unzCloseCurrentFile\n");
  EXPECT_EQ(ReadAll(scratch / "out/bad.txt"), "previous version");
  EXPECT_EQ(ListTree(scratch / "out"), (std::vector<std::string>{"bad.txt", "good.txt"}));
}

TEST(UnzipToFolder, StreamEndingBeforeTheStatedSizeLeavesNoFile) {
  CScratchFolder scratch;
  const std::string data = "short";
  WriteZip(scratch / "a.zip", {{.name = "short.txt", .data = DeflateRaw(data), .raw = true,
                                .rawUncompressedSize = 1000, .rawCrc = Crc32(data)},
                               {.name = "after.txt", .data = "a"}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.lines.back(), "error -103 with zipfile in unzReadCurrentFile\n");
  EXPECT_TRUE(ListTree(scratch / "out").empty());
}

TEST(UnzipToFolder, CorruptDataEndsTheWalkWithoutAFile) {
  CScratchFolder scratch;
  std::string garbage(64, '\xFF');  // not a valid deflate stream
  WriteZip(scratch / "a.zip", {{.name = "corrupt.txt", .data = garbage, .raw = true,
                                .rawUncompressedSize = 500, .rawCrc = 0}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

  EXPECT_TRUE(run.result);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back().rfind("error -3 with zipfile in unzReadCurrentFile", 0), 0u);
  EXPECT_TRUE(ListTree(scratch / "out").empty());
}

TEST(UnzipToFolder, FileTimesComeFromTheArchiveAsLocalTime) {
  if (test_support::ON_WINDOWS) {
    GTEST_SKIP() << "Windows takes local time from the system's time zone, which TZ does not set";
  }
  const char* previous = std::getenv("TZ");
  const std::string saved = previous ? previous : "";
  // Five hours behind UTC, no daylight saving: 12:34:56 local is 17:34:56 UTC.
  test_support::SetEnvironment("TZ", "XYZ+5");
  tzset();
  CScratchFolder scratch;
  WriteZip(scratch / "a.zip", {{.name = "t.txt", .data = "t",
                                .dosDateTime = DosDateTime(2020, 2, 29, 12, 34, 56)}});

  EXPECT_TRUE(Unzip(scratch / "a.zip", Folder(scratch, "out")).result);

  const auto written = fs::last_write_time(scratch / "out/t.txt");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  EXPECT_EQ(seconds.count(), 1582997696);  // 2020-02-29T17:34:56Z
  if (previous) {
    test_support::SetEnvironment("TZ", saved);
  } else {
    test_support::UnsetEnvironment("TZ");
  }
  tzset();
}

TEST(UnzipToFolder, OverlongTargetIsCutTo255Characters) {
  CScratchFolder scratch;
  const std::string destination = Folder(scratch, "out");
  const std::string name(250, 'n');
  WriteZip(scratch / "a.zip", {{.name = name, .data = "cut"}});

  EXPECT_TRUE(Unzip(scratch / "a.zip", destination).result);
  EXPECT_EQ(ListTree(scratch / "out"),
            std::vector<std::string>{(destination + name).substr(destination.size(),
                                                                 255 - destination.size())});
}

// Entries that would land outside the destination: none is written, the walk goes on.
class UnsafeEntry : public ::testing::TestWithParam<std::string> {};

TEST_P(UnsafeEntry, IsSkippedAndNothingIsWrittenOutside) {
  CScratchFolder scratch;
  std::string name = GetParam();
  const std::string marker = "<scratch>";
  if (auto at = name.find(marker); at != std::string::npos) {
    name.replace(at, marker.size(), scratch.Path().string());
  }
  fs::create_directories(scratch / "out/sub");
  WriteZip(scratch / "a.zip", {{.name = name, .data = "escaped"},
                               {.name = name + "/", .data = ""},
                               {.name = "ok.txt", .data = "ok"}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out/sub"));

  EXPECT_TRUE(run.result);
  EXPECT_EQ(ListTree(scratch.Path()),
            (std::vector<std::string>{"a.zip", "out/", "out/sub/", "out/sub/ok.txt"}));
  EXPECT_EQ(run.lines.back(), " extracting: ok.txt\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeEntry,
    ::testing::Values("../escape.txt", "..\\escape.txt", "a/../../escape.txt",
                      "a\\..\\..\\escape.txt", "../../out-escape/x.txt", "..", "a/..",
                      "<scratch>/abs.txt", "\\abs.txt", "C:/escape.txt", "c:escape.txt",
                      "C:\\escape.txt", "...\\escape.txt", ".. /escape.txt"),
    [](const auto& info) { return test_names::Indexed(info.index, test_names::Identifier(info.param)); });

TEST(UnzipToFolder, SymbolicLinkEntriesAreNotCreated) {
  CScratchFolder scratch;
  WriteZip(scratch / "a.zip",
           {{.name = "link", .data = "../../outside", .externalAttributes = UNIX_SYMLINK_ATTRIBUTES},
            {.name = "link/f.txt", .data = "through the link"},
            {.name = "ok.txt", .data = "ok"}});

  EXPECT_TRUE(Unzip(scratch / "a.zip", Folder(scratch, "out")).result);
  EXPECT_EQ(ListTree(scratch.Path()),
            (std::vector<std::string>{"a.zip", "out/", "out/link/", "out/link/f.txt",
                                      "out/ok.txt"}));
}

TEST(UnzipToFolder, ExistingLinksInTheDestinationAreNotWrittenThrough) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << NO_LINKS_ON_WINDOWS;
  CScratchFolder scratch;
  fs::create_directories(scratch / "outside");
  WriteFile(scratch / "outside/target.txt", "outside");
  fs::create_directories(scratch / "out");
  if (!test_support::MakeSymbolicLink(scratch / "outside", scratch / "out/dirlink")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  if (!test_support::MakeSymbolicLink(scratch / "outside/target.txt", scratch / "out/filelink")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  WriteZip(scratch / "a.zip", {{.name = "dirlink/pwned.txt", .data = "x"},
                               {.name = "dirlink/newdir/", .data = ""},
                               {.name = "filelink", .data = "replaces the link only"},
                               {.name = "ok.txt", .data = "ok"}});

  EXPECT_TRUE(Unzip(scratch / "a.zip", Folder(scratch, "out")).result);

  EXPECT_EQ(ListTree(scratch / "outside"), std::vector<std::string>{"target.txt"});
  EXPECT_EQ(ReadAll(scratch / "outside/target.txt"), "outside");
  EXPECT_FALSE(fs::is_symlink(scratch / "out/filelink"));
  EXPECT_EQ(ReadAll(scratch / "out/filelink"), "replaces the link only");
  EXPECT_EQ(ReadAll(scratch / "out/ok.txt"), "ok");
}

// A link anywhere on an entry's way: nothing outside is created, replaced or deleted, the link
// stays, and the entries beside it still unpack.
TEST(UnzipToFolder, ALinkOnTheWayIsNeverWrittenThroughOrRemoved) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << NO_LINKS_ON_WINDOWS;
  struct Case {
    const char* name;
    const char* linkAt;  // below the destination
    const char* entry;
  };
  const Case cases[] = {
      {"FolderNamedLikeAFileOutside", "dirlink", "dirlink/victim/x.dll"},
      {"FolderEntryBelowALink", "dirlink", "dirlink/victim/"},
      {"NewFoldersBelowALink", "dirlink", "dirlink\\new\\deeper\\x.dll"},
      {"LinkDeeperDown", "real/dirlink", "real/dirlink/victim/x.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScratchFolder scratch;
    fs::create_directories(scratch / "outside");
    WriteFile(scratch / "outside/victim", "keep me");
    fs::create_directories(scratch / "out/real");
    if (!test_support::MakeSymbolicLink(scratch / "outside", scratch / "out" / c.linkAt)) {
      GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
    }
    WriteZip(scratch / "a.zip", {{.name = c.entry, .data = ""}, {.name = "ok.txt", .data = "ok"}});

    const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.lines.front(), "error opening " + std::string(c.entry) + "\n");
    EXPECT_EQ(ListTree(scratch / "outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(ReadAll(scratch / "outside/victim"), "keep me");
    EXPECT_TRUE(fs::is_symlink(scratch / "out" / c.linkAt));
    EXPECT_EQ(ReadAll(scratch / "out/ok.txt"), "ok");
  }
}

TEST(UnzipToFolder, ADestinationThatIsALinkReceivesNothing) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << NO_LINKS_ON_WINDOWS;
  CScratchFolder scratch;
  fs::create_directories(scratch / "outside");
  if (!test_support::MakeSymbolicLink(scratch / "outside", scratch / "out")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  WriteZip(scratch / "a.zip", {{.name = "d/", .data = ""}, {.name = "ok.txt", .data = "ok"}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"error opening d/\n", "error opening ok.txt\n"}));
  EXPECT_TRUE(fs::is_empty(scratch / "outside"));
}

// The bytes one call may write: the entry that would pass the bound is not written at all, the
// walk stops there with a line that says so, and what came before stays.
TEST(UnzipToFolder, TheExtractionLimitStopsTheWalkAtTheEntryThatPassesIt) {
  const std::string zeros(1 << 20, '\0');
  const std::string tenK(10000, 't');
  struct Case {
    const char* name;
    ZipLimits limits;
    std::vector<ZipEntrySpec> entries;
    std::vector<std::string> expected;
    std::string stoppedAt;  // empty when every entry fits
  };
  const Case cases[] = {
      {"OneEntryOverTheRatio", {1ull << 30, 10, 64 << 10},
       {{.name = "a.txt", .data = "a"}, {.name = "bomb.bin", .data = zeros},
        {.name = "z.txt", .data = "z"}},
       {"a.txt"}, "bomb.bin"},
      {"EntriesAddUpOverTheTotal", {35000, 1000, 0},
       {{.name = "1", .data = tenK}, {.name = "2", .data = tenK}, {.name = "3", .data = tenK},
        {.name = "4", .data = tenK}},
       {"1", "2", "3"}, "4"},
      {"ExactlyTheTotal", {40000, 1000, 0},
       {{.name = "1", .data = tenK}, {.name = "2", .data = tenK}, {.name = "3", .data = tenK},
        {.name = "4", .data = tenK}},
       {"1", "2", "3", "4"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScratchFolder scratch;
    WriteZip(scratch / "a.zip", c.entries);

    const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"), c.limits);

    EXPECT_TRUE(run.result);
    EXPECT_EQ(ListTree(scratch / "out"), c.expected);
    if (!c.stoppedAt.empty()) {
      const std::uint64_t allowance = ZipAllowance(c.limits, fs::file_size(scratch / "a.zip"));
      EXPECT_EQ(run.lines.back(), "error " + c.stoppedAt + " passes the extraction limit of " +
                                      std::to_string(allowance) + " bytes\n");
    }
  }
}

TEST(ZipAllowance, TheSmallestOfTotalAndRatioButNeverBelowTheFloor) {
  struct Case {
    const char* name;
    ZipLimits limits;
    std::uint64_t archiveSize;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"RatioWins", {1000000, 10, 100}, 5000, 50000},
      {"FloorWinsForATinyArchive", {1000000, 10, 100}, 3, 100},
      {"TotalWins", {1000000, 10, 100}, 500000, 1000000},
      {"TotalBelowTheFloor", {50, 10, 100}, 3, 50},
      {"NoOverflow", {UINT64_MAX, UINT64_MAX, 0}, 2, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZipAllowance(c.limits, c.archiveSize), c.expected);
  }
  const ZipLimits defaults = DefaultZipLimits();
  // A 1 MB archive may not unpack to 1 GiB; a 50 MB one of ordinary content still unpacks.
  EXPECT_LT(ZipAllowance(defaults, 1 << 20), 1ull << 30);
  EXPECT_GE(ZipAllowance(defaults, 50 << 20), 500ull << 20);
}

TEST(UnzipToFolder, FailedEntriesLeaveNoTemporaryFiles) {
  CScratchFolder scratch;
  const std::string data(100000, 'd');
  WriteZip(scratch / "a.zip", {{.name = "d/bad.bin", .data = DeflateRaw(data), .raw = true,
                                .rawUncompressedSize = data.size(), .rawCrc = 0}});
  Unzip(scratch / "a.zip", Folder(scratch, "out"));
  EXPECT_FALSE(HasLeftoverTemporaryFiles(scratch / "out"));
  EXPECT_EQ(ListTree(scratch / "out"), std::vector<std::string>{"d/"});
}

TEST(UnzipToFolder, TargetThatCannotBeCreatedIsSkipped) {
  CScratchFolder scratch;
  fs::create_directories(scratch / "out/taken");  // a folder where a file should go
  WriteZip(scratch / "a.zip", {{.name = "blocker", .data = "file"},
                               {.name = "blocker/inside.txt", .data = "cannot"},
                               {.name = "taken", .data = "file over folder"},
                               {.name = "ok.txt", .data = "ok"}});

  const CapturedRun run = Unzip(scratch / "a.zip", Folder(scratch, "out"));

  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.lines, (std::vector<std::string>{" extracting: blocker\n",
                                                 "error opening blocker/inside.txt\n",
                                                 " extracting: taken\n", "error opening taken\n",
                                                 " extracting: ok.txt\n"}));
  EXPECT_EQ(ListTree(scratch / "out"),
            (std::vector<std::string>{"blocker", "ok.txt", "taken/"}));
}

}  // namespace
