// Unpacking through the cabinet iterator with the worker's callback: what lands in the target
// folder, what is refused, and what a damaged archive leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cabinet.h"
#include "platform/last_error.h"
#include "provision_test_support.h"
#include "xlmodule/cabinet_extract.h"
#include "xlmodule/module_archive_completion.h"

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

TEST_F(CabinetExtract, AFolderLinkedToElsewhereIsNotWrittenThrough) {
  fs::create_directories(base / "elsewhere");
  fs::create_directory_symlink(base / "elsewhere", target / "download");
  ASSERT_TRUE(Extract(Write("l.cab", MakeStoredCabinet({{"download\\zlib1.dll", "x"},
                                                         {"xldl.dll", "good"}}))));
  EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
  EXPECT_EQ(ReadAll(target / "xldl.dll"), "good");
}

TEST_F(CabinetExtract, OnlyTheImmediateFolderOfAFileIsMade) {
  ASSERT_TRUE(Extract(Write("one.cab", MakeStoredCabinet({{"download\\a.dll", "a"}}))));
  EXPECT_EQ(ReadAll(target / "download" / "a.dll"), "a");
  EXPECT_FALSE(Extract(Write("two.cab", MakeStoredCabinet({{"x.dll", "x"},
                                                            {"deep\\er\\b.dll", "b"}}))));
  EXPECT_EQ(ReadAll(target / "x.dll"), "x");  // what came before the failure stays
  EXPECT_FALSE(fs::exists(target / "deep"));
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
      if (fs::exists(target / name)) EXPECT_EQ(ReadAll(target / name), bytes) << name;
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
  std::filesystem::create_directories(folders.root / "callback");
  platform::FILE_IN_CABINET_INFO info;
  info.NameInCabinet = u"download\\x.dll";
  EXPECT_EQ(CabinetFileCallback(const_cast<std::u16string*>(&folder),
                                platform::SPFILENOTIFY_FILEINCABINET,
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

  // A parent that cannot be made aborts.
  info.NameInCabinet = u"missing\\deeper\\x.dll";
  EXPECT_EQ(CabinetFileCallback(const_cast<std::u16string*>(&folder),
                                platform::SPFILENOTIFY_FILEINCABINET,
                                reinterpret_cast<UINT_PTR>(&info), 0),
            platform::FILEOP_ABORT);
}

}  // namespace
