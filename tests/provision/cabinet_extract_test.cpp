// Unpacking through the cabinet iterator with the worker's callback: what lands in the target
// folder, what is refused, and what a damaged archive leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cabinet.h"
#include "platform/last_error.h"
#include "provision_test_support.h"
#include "thunder_module/cabinet_extract.h"
#include "thunder_module/module_archive_completion.h"

namespace {

using namespace provision_test;

const PrivateFolders& folders = Folders();

class CabinetExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    base = folders.root / ("cab-" + std::to_string(counter++));
    fs::create_directories(base / "plugin" / "xunlei");
    target = base / "plugin" / "xunlei";
  }
  void TearDown() override { fs::remove_all(base); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = base / name;
    WriteAll(path, bytes);
    return path;
  }
  bool Extract(const fs::path& cab) { return ExtractCabinetTo(U16(cab), U16(target)); }

  // A cabinet made by gcab from files (relative name -> bytes) in the order given.
  fs::path Gcab(const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& files, bool compress) {
    const fs::path source = base / ("src-" + name);
    std::string names;
    for (const auto& [file, bytes] : files) {
      fs::create_directories((source / file).parent_path());
      WriteAll(source / file, bytes);
      names += " '" + file + "'";
    }
    const fs::path cab = base / name;
    const std::string command = "cd '" + source.string() + "' && gcab -c" +
                                (compress ? " -z" : "") + " '" + cab.string() + "'" + names +
                                " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(source);
    return cab;
  }

  // Every regular file under base, relative to it.
  std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline int counter = 0;
  fs::path base;
  fs::path target;
};

TEST_F(CabinetExtract, AGcabArchiveUnpacksWithItsFoldersIntoTheTarget) {
  const fs::path source = base / "source";
  fs::create_directories(source / "download");
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  WriteAll(source / "xldl.dll", big);
  WriteAll(source / "download" / "zlib1.dll", "zlib bytes");
  const fs::path cab = base / "m.cab";
  const std::string command = "cd '" + source.string() + "' && gcab -c -z '" + cab.string() +
                              "' xldl.dll download/zlib1.dll >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(Extract(cab));
  EXPECT_EQ(ReadAll(target / "xldl.dll"), big);
  EXPECT_EQ(ReadAll(target / "download" / "zlib1.dll"), "zlib bytes");
  EXPECT_EQ(FilesUnder(target), (std::vector<std::string>{"download/zlib1.dll", "xldl.dll"}));
}

TEST_F(CabinetExtract, AnExistingFileIsReplaced) {
  WriteAll(target / "xldl.dll", "old and longer than the new one");
  fs::permissions(target / "xldl.dll", fs::perms::owner_read);
  ASSERT_TRUE(Extract(Write("a.cab", MakeStoredCabinet({{"xldl.dll", "new"}}))));
  EXPECT_EQ(ReadAll(target / "xldl.dll"), "new");
}

// Names that could reach outside the target are skipped; the rest of the archive unpacks.
TEST_F(CabinetExtract, NamesThatLeaveTheTargetAreSkipped) {
  const std::vector<std::string> hostile = {
      "..\\escaped.dll",      "../escaped2.dll",     "download\\..\\..\\escaped3.dll",
      "\\rooted.dll",         "/tmp/rooted2.dll",    "C:\\drive.dll",
      "C:drive2.dll",         "download\\\\twice.dll", "download\\.\\dot.dll",
      "download\\",
  };
  std::vector<CabEntry> entries;
  for (const std::string& name : hostile) entries.push_back({name, "evil"});
  entries.push_back({"xldl.dll", "good"});
  ASSERT_TRUE(Extract(Write("h.cab", MakeStoredCabinet(entries))));
  EXPECT_EQ(FilesUnder(base), (std::vector<std::string>{"h.cab", "plugin/xunlei/xldl.dll"}));
  EXPECT_FALSE(fs::exists("/tmp/rooted2.dll"));
}

// An entry without a name makes the whole cabinet unreadable: nothing is written.
TEST_F(CabinetExtract, AnEntryWithoutANameRefusesTheCabinet) {
  EXPECT_FALSE(Extract(Write("e.cab", MakeStoredCabinet({{"xldl.dll", "x"}, {"", "y"}}))));
  EXPECT_TRUE(fs::is_empty(target));
}

// A link on the way out of the module folder: nothing outside is created, replaced or deleted,
// and the entries that do not pass through it still unpack.
TEST_F(CabinetExtract, ALinkInTheTargetIsNeverWrittenThroughOrRemoved) {
  struct Case {
    const char* name;
    const char* linkAt;     // below the target
    const char* entry;      // as stored in the cabinet
  };
  const Case cases[] = {
      {"FileBelowALinkedFolder", "download", "download\\zlib1.dll"},
      {"FolderNamedLikeAFileOutside", "download", "download\\victim\\x.dll"},
      {"NewFolderBelowALinkedFolder", "download", "download\\new\\deeper\\x.dll"},
      {"LinkDeeperDown", "real/download", "real\\download\\victim\\x.dll"},
      {"LinkAsTheFileItsFolderWouldBe", "real/victim", "real\\victim\\x.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base / "outside");
    fs::remove_all(target);
    fs::create_directories(target / "real");
    fs::create_directories(base / "outside");
    WriteAll(base / "outside" / "victim", "keep me");
    const fs::path link = target / c.linkAt;
    fs::create_directory_symlink(base / "outside", link);
    ASSERT_TRUE(
        Extract(Write("l.cab", MakeStoredCabinet({{c.entry, "evil"}, {"xldl.dll", "good"}}))));
    EXPECT_EQ(FilesUnder(base / "outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(ReadAll(base / "outside" / "victim"), "keep me");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(target / "xldl.dll"), "good");
  }
}

// A module folder that is itself a link is not unpacked into at all.
TEST_F(CabinetExtract, ATargetFolderThatIsALinkSkipsTheArchive) {
  fs::create_directories(base / "outside");
  fs::remove_all(target);
  fs::create_directory_symlink(base / "outside", target);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Extract(Write("a.cab", MakeStoredCabinet({{"xldl.dll", "x"}, {"d\\y.dll", "y"}}))));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_empty(base / "outside"));
  EXPECT_NE(log.find("is a symbolic link"), std::string::npos) << log;
}

// The check and the write are one: a folder swapped for a link after the callback has looked
// still does not carry the file out of the target.
TEST_F(CabinetExtract, AFolderSwappedForALinkAfterTheCheckIsNotWrittenThrough) {
  fs::create_directories(base / "outside" / "sub");
  struct Swap {
    CabinetTarget run;
    fs::path folder;
    fs::path outside;
  } swap;
  ASSERT_TRUE(OpenCabinetTarget(U16(target), ModuleArchiveByteLimit(), swap.run));
  swap.folder = target / "download";
  swap.outside = base / "outside";
  const auto callback = [](void* context, UINT notification, UINT_PTR param1,
                           UINT_PTR param2) -> UINT {
    auto& state = *static_cast<Swap*>(context);
    const UINT answer = CabinetFileCallback(&state.run, notification, param1, param2);
    if (notification == platform::SPFILENOTIFY_FILEINCABINET && answer == platform::FILEOP_DOIT) {
      fs::remove_all(state.folder);
      fs::create_directory_symlink(state.outside, state.folder);
    }
    return answer;
  };
  EXPECT_FALSE(platform::SetupIterateCabinetInto(
      U16(Write("s.cab", MakeStoredCabinet({{"download\\sub\\zlib1.dll", "evil"}}))),
      U16(target), callback, &swap));
  EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_empty(base / "outside" / "sub"));
}

// Archives as any cabinet tool makes them: deep entries before shallow ones, folders that do not
// exist yet, a client folder without "plugin".
TEST_F(CabinetExtract, ArchivesInAnyOrderUnpackIntoAMissingModuleFolder) {
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a/b/c/deep.dll", "deep"}, {"xldl.dll", big}, {"a/side.dll", "side"},
      {"download/zlib1.dll", "zlib"}};
  struct Case {
    const char* name;
    bool gcab;
    bool compress;
  };
  for (const Case c : {Case{"GcabStored", true, false}, Case{"GcabMszip", true, true},
                       Case{"OurStored", false, false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base / "plugin");
    fs::path cab;
    if (c.gcab) {
      cab = Gcab(std::string(c.name) + ".cab", files, c.compress);
    } else {
      std::vector<CabEntry> entries;
      for (const auto& [name, bytes] : files) {
        std::string stored = name;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        entries.push_back({stored, bytes});
      }
      cab = Write("ours.cab", MakeStoredCabinet(entries));
    }
    ASSERT_TRUE(Extract(cab));
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadAll(target / name), bytes) << name;
    EXPECT_EQ(FilesUnder(target).size(), files.size());
  }
}

// One unpacking writes at most the limit: the file that would pass it is not started, the run
// fails and says so, and no partial or temporary file is left.
TEST_F(CabinetExtract, TheByteLimitStopsTheRunBeforeTheFileThatPassesIt) {
  const std::string kilobyte(1000, 'k');
  struct Case {
    const char* name;
    std::uint64_t limit;
    bool compress;
    std::vector<std::string> expected;  // files that are there afterwards
    bool succeeds;
  };
  const Case cases[] = {
      {"ExactlyTheLimit", 2000, true, {"one.dll", "two.dll"}, true},
      {"OneByteShort", 1999, true, {"one.dll"}, false},
      {"FirstFileAlreadyOver", 999, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target);
    const fs::path cab =
        Gcab("limit.cab", {{"one.dll", kilobyte}, {"two.dll", kilobyte}}, c.compress);
    ::testing::internal::CaptureStderr();
    platform::SetLastError(0);
    EXPECT_EQ(ExtractCabinetInto(U16(cab), U16(target), c.limit), c.succeeds);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(FilesUnder(target), c.expected);
    if (!c.succeeds) {
      EXPECT_EQ(platform::GetLastError(), ERROR_FILE_TOO_LARGE);
      EXPECT_NE(log.find("limit of " + std::to_string(c.limit) + " bytes"), std::string::npos)
          << log;
    }
  }
  // A small compressed archive that unpacks to far more than it weighs.
  fs::remove_all(target);
  const fs::path bomb = Gcab("bomb.cab", {{"xldl.dll", std::string(4 << 20, '\0')}}, true);
  ASSERT_LT(fs::file_size(bomb), 64u << 10);
  EXPECT_FALSE(ExtractCabinetInto(U16(bomb), U16(target), 1 << 20));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(ModuleArchiveByteLimit(), 256u << 20);
}

TEST_F(CabinetExtract, ACabinetSetIsRefusedBeforeAnyFile) {
  platform::SetLastError(0);
  EXPECT_FALSE(Extract(Write("set.cab", MakeStoredCabinet({{"xldl.dll", "x"}}, CabOptions{true}))));
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(fs::is_empty(target));
}

// A damaged archive never leaves a partial file at a target: each file is complete or absent.
TEST_F(CabinetExtract, ADamagedArchiveLeavesOnlyCompleteFiles) {
  const fs::path source = base / "source";
  fs::create_directories(source / "download");
  std::string first(200000, 'a');
  std::string second(400000, '\0');
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 31 % 253);
  WriteAll(source / "xldl.dll", first);
  WriteAll(source / "download" / "zlib1.dll", second);
  const fs::path cab = base / "d.cab";
  const std::string command = "cd '" + source.string() + "' && gcab -c -z '" + cab.string() +
                              "' xldl.dll download/zlib1.dll >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string whole = ReadAll(cab);
  for (const double cut : {0.05, 0.5, 0.9, 0.999}) {
    SCOPED_TRACE(cut);
    fs::remove_all(target);
    fs::create_directories(target);
    std::string truncated = whole.substr(0, static_cast<std::size_t>(whole.size() * cut));
    EXPECT_FALSE(Extract(Write("t.cab", truncated)));
    std::string flipped = whole;
    flipped[static_cast<std::size_t>(whole.size() * cut)] ^= 0x40;
    const bool flippedResult = Extract(Write("f.cab", flipped));
    for (const auto& [name, bytes] : {std::pair{"xldl.dll", first},
                                      std::pair{"download/zlib1.dll", second}}) {
      if (fs::exists(target / name)) {
        EXPECT_EQ(ReadAll(target / name), bytes) << name;
      }
    }
    EXPECT_FALSE(flippedResult && ReadAll(target / "download/zlib1.dll") != second);
    for (const std::string& name : FilesUnder(target)) {
      EXPECT_EQ(name.find(".cab-"), std::string::npos) << "left a temporary " << name;
    }
  }
}

TEST_F(CabinetExtract, AMissingFileFails) {
  platform::SetLastError(0);
  EXPECT_FALSE(Extract(base / "absent.cab"));
  EXPECT_NE(platform::GetLastError(), 0u);
}

// The callback on its own: the answers the cabinet iterator relies on.
TEST(CabinetFileCallback, AnswersEachNotification) {
  const std::u16string folder = U16((folders.root / "callback").string());
  CabinetTarget run;
  ASSERT_TRUE(OpenCabinetTarget(folder, ModuleArchiveByteLimit(), run));
  platform::FILE_IN_CABINET_INFO info;
  info.NameInCabinet = u"download\\x.dll";
  EXPECT_EQ(CabinetFileCallback(&run, platform::SPFILENOTIFY_FILEINCABINET,
                                reinterpret_cast<UINT_PTR>(&info), 0),
            platform::FILEOP_DOIT);
  EXPECT_EQ(std::u16string(info.FullTargetName), folder + u"/download/x.dll");
  EXPECT_TRUE(fs::is_directory(folders.root / "callback" / "download"));

  platform::CABINET_INFO cabinet;
  EXPECT_EQ(CabinetFileCallback(nullptr, platform::SPFILENOTIFY_NEEDNEWCABINET,
                                reinterpret_cast<UINT_PTR>(&cabinet), 0),
            ERROR_INVALID_PARAMETER);
  platform::FILEPATHS paths;
  paths.Win32Error = ERROR_ACCESS_DENIED;
  EXPECT_EQ(CabinetFileCallback(nullptr, platform::SPFILENOTIFY_FILEEXTRACTED,
                                reinterpret_cast<UINT_PTR>(&paths), 0),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(CabinetFileCallback(nullptr, 0x14, 0, 0), 0u);

  // A folder that cannot be made aborts: its name is longer than the system allows.
  const std::u16string tooLong(120, u'\u6a21');
  const std::u16string name = tooLong + u"\\x.dll";
  info.NameInCabinet = name.c_str();
  EXPECT_EQ(CabinetFileCallback(&run, platform::SPFILENOTIFY_FILEINCABINET,
                                reinterpret_cast<UINT_PTR>(&info), 0),
            platform::FILEOP_ABORT);
}

}  // namespace
