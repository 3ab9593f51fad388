// The side records both download peers keep: a record is taken only when it is whole, and it is
// read and replaced without ever opening what else stands at its names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fifo_guard.h"
#include "read_all.h"
#include "symbolic_link.h"
#include "temp_folder.h"
#include "transfer/small_file.h"

namespace {

struct RecordCase {
  const char* name;
  std::string text;
  bool taken;
};

TEST(SideRecord, IsTakenOnlyWhenWholeAndWellFormed) {
  const std::vector<RecordCase> cases = {
      {"whole", "magic 1\nsize=5\nend\n", true},
      {"unknown keys are passed on", "magic 1\nother=x\nsize=5\nend\n", true},
      {"no end line", "magic 1\nsize=5\n", false},
      {"cut inside a line", "magic 1\nsize=5\nen", false},
      {"end without its line break", "magic 1\nsize=5\nend", false},
      {"another magic", "magic 2\nsize=5\nend\n", false},
      {"a line without =", "magic 1\njunk\nsize=5\nend\n", false},
      {"a value the reader refuses", "magic 1\nsize=-5\nend\n", false},
      {"empty", "", false},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t size = -1;
    const bool taken = transfer::ParseRecord(c.text, "magic 1", [&](auto key, auto value) {
      return key != "size" || transfer::ParseRecordNumber(value, size);
    });
    EXPECT_EQ(taken, c.taken);
    if (c.taken) {
      EXPECT_EQ(size, 5);
    }
  }
}

TEST(SideRecord, ValuesWithALineBreakDoNotFit) {
  EXPECT_TRUE(transfer::FitsRecord("W/\"etag\"; a=b"));
  EXPECT_FALSE(transfer::FitsRecord("a\nsize=1"));
  EXPECT_FALSE(transfer::FitsRecord("a\r"));
}

// A side record is replaced through "<path>.tmp". Whatever stands at that name, even in the
// user's own folder where links are otherwise followed, is removed and never opened: a link
// there must not carry the record into the file it names, a FIFO must not block the write.
TEST(SideRecord, WhatStandsAtTheTemporaryNameIsReplacedNeverOpened) {
  const test_support::CTempFolder folder("side_record_");
  const std::string victim = (folder / "victim").string();
  const struct {
    const char* name;
    std::function<bool(const std::string& at)> plant;  // false: cannot be made here
  } cases[] = {
      {"a stale temporary file", [](const std::string& at) {
         std::ofstream(at) << "half a record";
         return true;
       }},
      {"a link to another file",
       [&](const std::string& at) { return test_support::MakeSymbolicLink(victim, at); }},
      {"a FIFO", [](const std::string& at) { return fixture::MakeFifo(at); }},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(victim, std::ios::trunc) << "not the record";
    const std::string path = (folder / ("record" + std::to_string(index++))).string();
    if (!c.plant(path + ".tmp")) {
      std::printf("[ skipped ] %s: cannot be made on this system\n", c.name);
      continue;
    }
    ASSERT_TRUE(transfer::ReplaceSmallFile(path, "magic 1\nend\n", false));
    std::string text;
    EXPECT_TRUE(transfer::ReadSmallFile(path, 1024, text));
    EXPECT_EQ(text, "magic 1\nend\n");
    EXPECT_EQ(test_support::ReadAll(victim), "not the record");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".tmp")));
  }
}

// What is no regular file is no record to read: a FIFO or a folder at the record's name is
// refused at once.
TEST(SideRecord, AFifoOrAFolderIsNotReadAsARecord) {
  const test_support::CTempFolder folder("side_record_");
  const std::string directory = (folder / "folder").string();
  std::filesystem::create_directory(directory);
  std::string text;
  EXPECT_FALSE(transfer::ReadSmallFile(directory, 1024, text));
  fixture::CFifoGuard fifo(folder / "fifo");
  if (!fifo.Made()) GTEST_SKIP() << "this system has no FIFOs in its file system";
  EXPECT_FALSE(transfer::ReadSmallFile((folder / "fifo").string(), 1024, text));
  EXPECT_FALSE(fifo.HadToRelease()) << "the read blocked on the FIFO";
}

}  // namespace
