// The working file every single-file download writes: one writer at a time, and the move onto
// the target only for a file of exactly the announced size.
#include "transfer/working_file_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "read_all.h"
#include "temp_folder.h"

namespace transfer {
namespace {

// The temporary stream closes at the end of the statement, so the text is in the file before a
// handle claims it. Binary mode keeps the size equal to the text's length on Windows too.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(WorkingFileHandle, OneWriterHoldsTheFileAndItsBytesStay) {
  const test_support::CTempFolder folder;
  const std::string path = (folder / "f.bin.td").string();
  WriteText(path, "abc");
  CWorkingFileHandle first;
  ASSERT_EQ(first.Claim(path), WorkingFileClaim::TAKEN);
  EXPECT_EQ(first.Size(), 3);
  CWorkingFileHandle second;
  // The claim excludes a second handle even within one process. The refused handle stays usable
  // and gets the file once the holder has closed it.
  EXPECT_EQ(second.Claim(path), WorkingFileClaim::BUSY);
  first.Close();
  EXPECT_EQ(second.Claim(path), WorkingFileClaim::TAKEN);
  CWorkingFileHandle missingFolder;
  // Claim does not create the missing parent folder, so the open fails and Error gives a nonzero
  // code.
  EXPECT_EQ(missingFolder.Claim((folder / "no" / "f.td").string()), WorkingFileClaim::OPEN_FAILED);
  EXPECT_NE(missingFolder.Error(), 0);
}

TEST(WorkingFileHandle, OnlyAFileOfTheAnnouncedSizeReplacesTheTarget) {
  const struct {
    const char* name;
    std::int64_t announced;
    bool targetIsFolder;
    WorkingFileMove::Step step;
  } cases[] = {
      {"exact", 5, false, WorkingFileMove::Step::MOVED},
      {"short of it", 6, false, WorkingFileMove::Step::WRONG_SIZE},
      {"past it", 4, false, WorkingFileMove::Step::WRONG_SIZE},
      {"a folder at the target", 5, true, WorkingFileMove::Step::MOVE_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so that a moved file or a directory left at the target cannot
    // affect the next one.
    const test_support::CTempFolder folder;
    const std::filesystem::path working = folder / "f.bin.td";
    const std::filesystem::path target = folder / "f.bin";
    WriteText(working, "hello");
    if (c.targetIsFolder) {
      // With something inside it the folder cannot be replaced by a plain rename, so the move
      // fails although the size is right.
      std::filesystem::create_directories(target / "inside");
    } else {
      WriteText(target, "old");
    }
    CWorkingFileHandle file;
    ASSERT_EQ(file.Claim(working.string()), WorkingFileClaim::TAKEN);
    const WorkingFileMove move = file.MoveInto(target.string(), c.announced);
    EXPECT_EQ(move.step, c.step);
    // The size reported is the measured one: five bytes for "hello" in each case, also where 4 or
    // 6 were announced.
    EXPECT_EQ(move.onDisk, 5);
    if (c.step == WorkingFileMove::Step::MOVED) {
      EXPECT_EQ(test_support::ReadAll(target), "hello");
      EXPECT_FALSE(std::filesystem::exists(working));
    } else {
      // Nothing that looks complete: the working file stays for a resume, the target as it was.
      EXPECT_EQ(test_support::ReadAll(working), "hello");
      if (!c.targetIsFolder) {
        EXPECT_EQ(test_support::ReadAll(target), "old");
      }
    }
    if (c.step == WorkingFileMove::Step::MOVE_FAILED) {
      EXPECT_NE(move.error, 0);
    }
  }
}

TEST(WorkingFileHandle, AFileWrittenElsewhereIsMovedByItsName) {
  const test_support::CTempFolder folder;
  WriteText(folder / "f.td", "12");
  CWorkingFileHandle missing;
  EXPECT_FALSE(missing.OpenExisting((folder / "gone.td").string()));
  EXPECT_FALSE(std::filesystem::exists(folder / "gone.td"));  // never created
  CWorkingFileHandle file;
  ASSERT_TRUE(file.OpenExisting((folder / "f.td").string()));
  // The announced 2 matches the two bytes of "12", which this handle moves without having written
  // them.
  EXPECT_EQ(file.MoveInto((folder / "f").string(), 2).step, WorkingFileMove::Step::MOVED);
  EXPECT_EQ(test_support::ReadAll(folder / "f"), "12");
}

}  // namespace
}  // namespace transfer
