// The cabinet iterator confined to a folder: what lands there, what is refused, and what a damaged
// archive leaves behind. Cabinets are built here, stored (uncompressed), without checksums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "folder_link.h"
#include "platform/cabinet.h"
#include "platform/last_error.h"
#include "platform/path.h"
#include "test_folder.h"
#include "test_system.h"

namespace {

using fixture::ReadAll;
using fixture::U16;
using fixture::WriteText;
namespace fs = std::filesystem;

// Writes the low byte first whatever the host's byte order, as the cabinet format wants it: 0x5A21
// becomes 21 5A.
void Put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The header's names of the cabinet before this one and after it in a set (none when empty).
struct SetLinks {
  std::string previous;
  std::string next;
};

// One folder, one data block per file (files below 32 KiB).
std::string StoredCabinet(const std::vector<std::pair<std::string, std::string>>& files,
                          const SetLinks& links = {}) {
  // The optional header strings: for each neighbour its cabinet name and a disk name, both ended
  // by a zero byte, the previous one before the next. The flag bits tell the reader which pairs
  // are there, so the two must be set together.
  std::string names;
  std::uint16_t flags = 0;
  if (!links.previous.empty()) {
    flags |= 0x0001;
    names += links.previous + '\0' + "disk" + '\0';
  }
  if (!links.next.empty()) {
    flags |= 0x0002;
    names += links.next + '\0' + "disk" + '\0';
  }
  // 36 bytes of fixed header, the names, then 8 bytes for the single folder record. Without
  // neighbours the file entries start at 44.
  const std::uint32_t filesOffset = 36 + static_cast<std::uint32_t>(names.size()) + 8;
  std::string entries;
  std::string blocks;
  // Offset of the next file in the folder's uncompressed data: after a first file of 30000 bytes
  // the second starts at 30000.
  std::uint32_t at = 0;
  for (const auto& [name, data] : files) {
    Put32(entries, static_cast<std::uint32_t>(data.size()));
    Put32(entries, at);
    Put16(entries, 0);       // folder 0
    // The DOS date packs the year since 1980, the month and the day: 45 << 9 | 1 << 5 | 1 is
    // 0x5A21. The time below holds the hour from bit 11 up, and 12 << 11 is 0x6000.
    Put16(entries, 0x5A21);  // 2025-01-01
    Put16(entries, 0x6000);  // 12:00:00
    Put16(entries, 0x20);
    entries += name + '\0';
    at += static_cast<std::uint32_t>(data.size());
    Put32(blocks, 0);  // no checksum
    // Compressed size, then uncompressed size; they are equal because the data is stored. A block
    // may hold at most 32768 bytes, which is where the limit on the file size comes from.
    Put16(blocks, static_cast<std::uint16_t>(data.size()));
    Put16(blocks, static_cast<std::uint16_t>(data.size()));
    blocks += data;
  }
  // An entry takes 16 bytes plus its name and a zero byte. For xldl.dll alone that is 25, so the
  // data starts at 44 + 25 = 69.
  const std::uint32_t dataOffset = filesOffset + static_cast<std::uint32_t>(entries.size());
  std::string cab = "MSCF";
  Put32(cab, 0);
  Put32(cab, dataOffset + static_cast<std::uint32_t>(blocks.size()));
  Put32(cab, 0);
  Put32(cab, filesOffset);
  Put32(cab, 0);
  // The format version, minor before major: 1.3.
  cab.push_back(3);
  cab.push_back(1);
  Put16(cab, 1);  // one folder
  Put16(cab, static_cast<std::uint16_t>(files.size()));
  Put16(cab, flags);
  Put16(cab, 0x1234);
  // The position in the set: 0 without a previous cabinet, otherwise 1.
  Put16(cab, links.previous.empty() ? 0 : 1);
  cab += names;
  // The folder record: where its data starts, how many blocks it has (one per file, hence the file
  // count) and how they are compressed.
  Put32(cab, dataOffset);
  Put16(cab, static_cast<std::uint16_t>(files.size()));
  Put16(cab, 0);  // stored
  return cab + entries + blocks;
}

// Extracts every file to the target its name maps to; records each outcome.
struct Walk {
  std::u16string folder;
  // A plain function pointer, so only lambdas without captures fit. Left null, it is set to
  // BelowFolder by Extract.
  std::u16string (*targetOf)(const std::u16string& folder, const std::u16string& name) = nullptr;
  std::vector<std::pair<std::u16string, UINT>> outcomes;
  // When set, the callback returns a file's error, which ends the iteration; otherwise the error
  // is only recorded and the walk goes on.
  bool endOnError = false;
};

std::u16string BelowFolder(const std::u16string& folder, const std::u16string& name) {
  return platform::JoinPath(folder, name);
}

// The meaning of param1 depends on the notification. A file is first announced, and the callback
// fills in its target and asks for extraction; a second notification then brings the result for
// that file.
UINT CALLBACK OnCabinet(void* context, UINT notification, UINT_PTR param1, UINT_PTR) {
  auto* walk = static_cast<Walk*>(context);
  if (notification == platform::SPFILENOTIFY_FILEINCABINET) {
    auto* info = reinterpret_cast<platform::FILE_IN_CABINET_INFO*>(param1);
    const std::u16string target = walk->targetOf(walk->folder, info->NameInCabinet);
    target.copy(info->FullTargetName, platform::MAX_PATH - 1);
    return platform::FILEOP_DOIT;
  }
  if (notification == platform::SPFILENOTIFY_FILEEXTRACTED) {
    auto* paths = reinterpret_cast<platform::FILEPATHS*>(param1);
    walk->outcomes.emplace_back(paths->Source, paths->Win32Error);
    return walk->endOnError ? paths->Win32Error : platform::NO_ERROR;
  }
  return platform::NO_ERROR;
}

// Folders are listed as well as files, so a leftover temporary or an unexpected folder shows up.
// Forward slashes and sorting make the list the same on every system, as the iteration order is
// unspecified.
std::vector<std::string> EverythingUnder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CabinetTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(base / "target"); }

  // The cabinet lies beside target and not in it, so a listing of target shows only what was
  // extracted. The return value is that of the whole iteration; the result for each file is in
  // walk.outcomes.
  bool Extract(const std::string& cabinet, Walk& walk) {
    WriteText(base / "m.cab", cabinet);
    walk.folder = U16(base / "target");
    if (walk.targetOf == nullptr) walk.targetOf = BelowFolder;
    return platform::SetupIterateCabinetInto(U16(base / "m.cab"), walk.folder, OnCabinet, &walk);
  }

  // Must stay declared before base, which is initialised from it.
  fixture::CTestFolder temp;
  fs::path base = temp.Path();
};

TEST_F(CabinetTest, FilesLandBelowTheFolderWithTheirFolders) {
  // The folder has to be there beforehand: extraction into a missing one is refused, as the test
  // below shows.
  fs::create_directory(base / "target" / "download");
  const std::string big(30000, 'b');
  Walk walk;
  ASSERT_TRUE(Extract(StoredCabinet({{"xldl.dll", big}, {"download\\zlib1.dll", "zlib"}}), walk));
  ASSERT_EQ(walk.outcomes.size(), 2u);
  EXPECT_EQ(walk.outcomes[0].second, 0u);
  EXPECT_EQ(walk.outcomes[1].second, 0u);
  EXPECT_EQ(ReadAll(base / "target" / "xldl.dll"), big);
  EXPECT_EQ(ReadAll(base / "target" / "download" / "zlib1.dll"), "zlib");
  // No temporary is left beside the files.
  EXPECT_EQ(EverythingUnder(base / "target"),
            (std::vector<std::string>{"download", "download/zlib1.dll", "xldl.dll"}));
}

TEST_F(CabinetTest, TargetsOutsideTheFolderAreNotWritten) {
  struct Case {
    const char* name;
    std::u16string (*targetOf)(const std::u16string&, const std::u16string&);
  };
  const Case cases[] = {
      {"a sibling whose name starts with the folder's",
       [](const std::u16string& folder, const std::u16string& name) {
         return folder + u"X" + platform::PATH_SEPARATOR + name;
       }},
      {"a parent component not folded",
       [](const std::u16string& folder, const std::u16string& name) {
         return folder + platform::PATH_SEPARATOR + u".." + platform::PATH_SEPARATOR + name;
       }},
      {"a missing folder below",
       [](const std::u16string& folder, const std::u16string& name) {
         return folder + platform::PATH_SEPARATOR + u"absent" + platform::PATH_SEPARATOR + name;
       }},
  };
  // This folder exists, so the first case cannot fail for want of a folder. A check that merely
  // compared the start of the path would let targetX pass as being below target.
  fs::create_directory(base / "targetX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walk walk;
    walk.targetOf = c.targetOf;
    // The iteration as a whole succeeds, because the callback does not end it; the refusal shows
    // only in the file's own outcome.
    EXPECT_TRUE(Extract(StoredCabinet({{"escape.dll", "bytes"}}), walk));
    ASSERT_EQ(walk.outcomes.size(), 1u);
    EXPECT_NE(walk.outcomes[0].second, 0u);
    EXPECT_EQ(EverythingUnder(base), (std::vector<std::string>{"m.cab", "target", "targetX"}));
  }
}

TEST_F(CabinetTest, ADamagedFileLeavesNothingAtItsTarget) {
  WriteText(base / "target" / "xldl.dll", "the old one");
  std::string cabinet = StoredCabinet({{"xldl.dll", std::string(20000, 'n')}});
  // The data is the last part of the cabinet, so 15000 bytes remain of a block whose header still
  // announces 20000.
  cabinet.resize(cabinet.size() - 5000);  // the data block is cut short
  Walk walk;
  walk.endOnError = true;
  EXPECT_FALSE(Extract(cabinet, walk));
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_DATA);
  // The old content survives only if the new data does not go straight into the target while it is
  // still being read.
  EXPECT_EQ(ReadAll(base / "target" / "xldl.dll"), "the old one");
  EXPECT_EQ(EverythingUnder(base / "target"), (std::vector<std::string>{"xldl.dll"}));
}

TEST_F(CabinetTest, ALinkOnTheWayIsRefused) {
  fs::create_directory(base / "elsewhere");
  if (!fixture::MakeFolderLink(base / "elsewhere", base / "target" / "download")) {
    GTEST_SKIP() << "this system cannot make links here (Wine 8 makes no junction or symlink)";
  }
  Walk walk;
  EXPECT_TRUE(Extract(StoredCabinet({{"download\\zlib1.dll", "zlib"}}), walk));
  ASSERT_EQ(walk.outcomes.size(), 1u);
  // As text the target lies below the folder; only the link in its path leads elsewhere.
  EXPECT_EQ(walk.outcomes[0].second, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
}

// A cabinet of a set names its neighbour in its header, which is outside input like the rest of
// the file: a plain name beside it is joined, and a name that leaves its folder or names another
// place is refused before anything is written, even when a cabinet lies where it points.
TEST_F(CabinetTest, ASetJoinsOnlyANeighbourNamedBesideIt) {
  const fs::path cabinets = base / "cabinets";
  fs::create_directories(cabinets / "sub");
  const std::string neighbour = StoredCabinet({{"neighbour.dll", "joined"}});
  // Does the work of Extract for a cabinet in a folder of its own, so that a name with .. leads to
  // base, where the test can place a cabinet.
  const auto walkSet = [&](const std::string& nextName, Walk& walk) {
    WriteText(cabinets / "m.cab", StoredCabinet({{"first.dll", "one"}}, {"", nextName}));
    walk.folder = U16(base / "target");
    walk.targetOf = BelowFolder;
    return platform::SetupIterateCabinetInto(U16(cabinets / "m.cab"), walk.folder, OnCabinet,
                                             &walk);
  };

  WriteText(cabinets / "b.cab", neighbour);
  Walk joined;
  ASSERT_TRUE(walkSet("b.cab", joined));
  EXPECT_EQ(EverythingUnder(base / "target"),
            (std::vector<std::string>{"first.dll", "neighbour.dll"}));
  // Clears the successful run away, so that the checks for an empty target below hold and b.cab
  // exists only where a case puts it.
  fs::remove(cabinets / "b.cab");
  fs::remove_all(base / "target");
  fs::create_directory(base / "target");

  struct Case {
    const char* name;
    fs::path placed;  // where the name leads on this system (empty: nowhere a test can write)
  };
  const Case cases[] = {
      {"../b.cab", base / "b.cab"},
      {"..\\b.cab", test_support::ON_WINDOWS ? base / "b.cab" : cabinets / "..\\b.cab"},
      {"sub/b.cab", cabinets / "sub" / "b.cab"},
      {"C:b.cab", test_support::ON_WINDOWS ? fs::path() : cabinets / "C:b.cab"},
      {"..", {}},
      {".", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With a real cabinet in place, the refusal must come from the name and not from a missing
    // file.
    if (!c.placed.empty()) WriteText(c.placed, neighbour);
    Walk walk;
    EXPECT_FALSE(walkSet(c.name, walk));
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_DATA);
    // Not even first.dll, which lies in the first cabinet itself, was extracted.
    EXPECT_TRUE(walk.outcomes.empty());
    EXPECT_TRUE(fs::is_empty(base / "target"));
    if (!c.placed.empty()) fs::remove(c.placed);
  }
}

}  // namespace
