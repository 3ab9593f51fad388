#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "pe_fixture.h"
#include "platform/file_version_info.h"
#include "test_folder.h"
#include "test_system.h"

namespace {

using fixture::PeFixtureOptions;
using fixture::U16;
using platform::FixedFileInfo;

// When found is false, ms and ls stay zero and say nothing about the file, so tests look at found
// first.
struct Version {
  DWORD ms = 0;
  DWORD ls = 0;
  bool found = false;
};

// The whole chain the file-version reader uses: size, block, fixed information.
Version ReadVersion(const std::filesystem::path& path) {
  Version result;
  // Zero is how the reader reports that there is no version, so no buffer is made and no block is
  // read after it.
  const DWORD size = platform::GetFileVersionInfoSize(U16(path));
  if (size == 0) return result;
  // Rounding up keeps room for a size that is not a multiple of four: 5 bytes give (5 + 3) / 4 = 2
  // words, or 8 bytes.
  std::vector<std::uint32_t> buffer((size + 3) / 4);  // DWORD-aligned, as the system's would be
  if (!platform::GetFileVersionInfo(U16(path), size, buffer.data())) return result;
  const FixedFileInfo* info = nullptr;
  if (!platform::VerQueryFixedFileInfo(buffer.data(), size, &info)) return result;
  // The numbers are copied out here because info points into buffer, which is freed when this
  // function returns.
  result = {info->fileVersionMS, info->fileVersionLS, true};
  return result;
}

// ms and ls are compared only when found is true, so the cases without a resource can leave them
// at zero.
struct PeCase {
  const char* name;
  PeFixtureOptions options;
  bool found;
  DWORD ms;
  DWORD ls;
};

class PeVersionTest : public ::testing::TestWithParam<PeCase> {};

TEST_P(PeVersionTest, ReadsTheFixedFileVersion) {
  const PeCase& c = GetParam();
  fixture::CTestFolder folder;
  const auto path = folder / "module.dll";
  ASSERT_TRUE(fixture::WritePeFixture(path, c.options));
  const Version v = ReadVersion(path);
  EXPECT_EQ(v.found, c.found);
  if (c.found) {
    EXPECT_EQ(v.ms, c.ms);
    EXPECT_EQ(v.ls, c.ls);
  }
}

// Each DWORD packs two 16-bit parts with the first in the high half: 1234 is 0x04D2, so 1234 and 7
// give 0x04D20007. Parts of 65535 fill their half completely, so a sign extension or a carry into
// the neighbouring part would show.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeVersionTest,
    ::testing::Values(
        PeCase{"Pe32", {{5, 0, 1234, 7}, true, false}, true, 0x00050000, 0x04D20007},
        PeCase{"Pe32Plus", {{5, 0, 1234, 7}, true, true}, true, 0x00050000, 0x04D20007},
        PeCase{"FieldsOf65535", {{65535, 1, 65535, 65535}, true, false}, true, 0xFFFF0001,
               0xFFFFFFFF},
        PeCase{"NoResource", {{5, 0, 1234, 7}, false, false}, false, 0, 0},
        PeCase{"NoResourcePe32Plus", {{5, 0, 1234, 7}, false, true}, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileVersionTest, MissingFilesAndOtherFormatsHaveNone) {
  fixture::CTestFolder folder;
  EXPECT_EQ(platform::GetFileVersionInfoSize(U16(folder / "absent.dll")), 0u);
  // A folder can be opened for reading on POSIX, so a successful open alone must not count as a
  // file with a version.
  EXPECT_EQ(platform::GetFileVersionInfoSize(U16(folder.Path())), 0u);
  // The text passes a check of the two-byte signature, but its 19 characters end well before
  // offset 0x3C, where a DOS header keeps the position of the PE header.
  fixture::WriteText(folder / "text.dll", "MZ but nothing else");
  EXPECT_FALSE(ReadVersion(folder / "text.dll").found);
  fixture::WriteText(folder / "empty.dll", "");
  EXPECT_FALSE(ReadVersion(folder / "empty.dll").found);
}

TEST(FileVersionTest, SizeIsTheBlocksAndShortBuffersGetAPrefix) {
  fixture::CTestFolder folder;
  const auto path = folder / "module.dll";
  const auto image = fixture::BuildPeFixture();
  ASSERT_TRUE(fixture::WriteBytes(path, image.bytes));
  const DWORD size = platform::GetFileVersionInfoSize(U16(path));
  EXPECT_EQ(size, image.layout.versionBlockSize);
  // The filler byte marks memory the call must not touch. After a request for 16 bytes, index 16
  // must still hold 0xCC although the whole block would have fitted.
  std::vector<std::uint8_t> buffer(size + 8, 0xCC);
  ASSERT_TRUE(platform::GetFileVersionInfo(U16(path), 16, buffer.data()));
  EXPECT_EQ(std::memcmp(buffer.data(), image.bytes.data() + image.layout.versionBlockOffset, 16), 0);
  EXPECT_EQ(buffer[16], 0xCC);
}

// Stores the low byte first whatever the byte order of the host: 0x100 becomes 00 01 00 00. There
// is no bounds check, so at + 3 must lie inside bytes.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// The 16-bit counterpart of Put32, for header fields whose neighbours must keep their values.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Headers that lie: every case must come back without a version and without a stray read (the
// sanitizer builds check the latter).
TEST(FileVersionTest, LyingHeadersAreRefused) {
  const auto image = fixture::BuildPeFixture();
  const auto& l = image.layout;
  // These offsets follow the PE section header, where the virtual size is at 8, the raw size at 16
  // and the raw data pointer at 20. The size of the optional header lies 14 bytes after the
  // section count in the file header.
  const std::size_t sectionVirtualSize = l.sectionTableOffset + 8;
  const std::size_t sectionRawSize = l.sectionTableOffset + 16;
  const std::size_t sectionRawPointer = l.sectionTableOffset + 20;
  const std::size_t optionalSize = l.sectionCountOffset + 14;
  // Width is 2 or 4 bytes. In a resource directory the two 16-bit entry counts sit at 12 and the
  // first entry at 16, with its id first and its offset at 20. The high bit of that offset marks a
  // subfolder, so 0x80000000 leads back to the root and would loop a reader that follows folders
  // without a depth limit.
  const struct {
    const char* name;
    std::size_t at;
    int width;
    std::uint32_t value;
    std::size_t alsoAt = 0;  // a second 32-bit field to change, when nonzero
    std::uint32_t alsoValue = 0;
  } cases[] = {
      {"lfanew beyond the file", l.lfanewOffset, 4, 0xFFFFFFF0},
      {"lfanew into the middle", l.lfanewOffset, 4, 0x100},
      {"huge section count", l.sectionCountOffset, 2, 0xFFFF},
      {"no sections", l.sectionCountOffset, 2, 0},
      {"optional header too small for the resource entry", optionalSize, 2, 0x60},
      {"resource RVA nowhere", l.resourceDirectoryOffset, 4, 0xFFFFFFF0},
      {"section raw data beyond the file", sectionRawPointer, 4, 0x7FFFFFF0},
      // The section claims more file data than there is, starting near the file's end.
      {"section raw data runs past the end", sectionRawPointer, 4,
       static_cast<std::uint32_t>(image.bytes.size() - 8), sectionRawSize, 0xFFFFFFFF},
      {"section virtual size too small", sectionVirtualSize, 4, 8},
      // Counts far beyond the section, and no entry of the right type among the real ones.
      {"root entry counts huge", l.resourceRootOffset + 12, 4, 0xFFFFFFFF,
       l.resourceRootOffset + 16, 17},
      {"type entry points at itself", l.resourceRootOffset + 20, 4, 0x80000000},
      {"type entry is not a folder", l.resourceRootOffset + 20, 4, 0x48},
      {"type entry out of the section", l.resourceRootOffset + 20, 4, 0xFFFFFFFF},
      {"name entry points back to the root", l.nameDirectoryOffset + 20, 4, 0x80000000},
      {"language entry is a folder", l.languageDirectoryOffset + 20, 4, 0x80000000},
      {"language entry out of the section", l.languageDirectoryOffset + 20, 4, 0x7FFFFFFF},
      {"data RVA out of the section", l.dataEntryOffset, 4, 0x00100000},
      {"data size past the section", l.dataEntryOffset + 4, 4, 0x1000},
      {"data size huge", l.dataEntryOffset + 4, 4, 0xFFFFFFFF},
      {"data size zero", l.dataEntryOffset + 4, 4, 0},
      {"block key wrong", l.versionBlockOffset + 6, 2, 'X'},
      {"block length too short", l.versionBlockOffset, 2, 40},
      {"block value length zero", l.versionBlockOffset + 2, 2, 0},
      {"fixed info signature wrong", l.versionBlockOffset + 40, 4, 0x12345678},
  };
  fixture::CTestFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the intact image, so a refusal comes from this case's change and not
    // from an earlier one.
    auto bytes = image.bytes;
    if (c.width == 4) {
      Put32(bytes, c.at, c.value);
    } else {
      Put16(bytes, c.at, static_cast<std::uint16_t>(c.value));
    }
    // Some lies need two fields. With a 1024-byte image, raw data at 1016 and a raw size of
    // 0xFFFFFFFF add up to 1015 in 32 bits, which would pass for an end inside the file.
    if (c.alsoAt != 0) Put32(bytes, c.alsoAt, c.alsoValue);
    const auto path = folder / "lying.dll";
    // A failed write has to stop the test, since a missing file has no version either and the next
    // check would pass for the wrong reason.
    ASSERT_TRUE(fixture::WriteBytes(path, bytes));
    EXPECT_FALSE(ReadVersion(path).found) << c.name;
  }
}

TEST(FileVersionTest, TruncatedAndDamagedFilesNeverYieldAWrongVersion) {
  const auto image = fixture::BuildPeFixture({{5, 0, 1234, 7}});
  fixture::CTestFolder folder;
  const auto path = folder / "damaged.dll";
  const std::size_t blockEnd = image.layout.versionBlockOffset + image.layout.versionBlockSize;
  // Steps of 7 keep the run short and still cut at every alignment, since 0, 7, 14 and 21 leave 0,
  // 3, 2 and 1 modulo 4.
  for (std::size_t length = 0; length < image.bytes.size(); length += 7) {
    const std::vector<std::uint8_t> cut(image.bytes.begin(), image.bytes.begin() + length);
    ASSERT_TRUE(fixture::WriteBytes(path, cut));
    const Version v = ReadVersion(path);
    // A cut before the end of the block must hide the version. After it the reader may accept or
    // refuse the file, but an accepted one must give the true number.
    if (length < blockEnd) {
      EXPECT_FALSE(v.found) << length;
    }
    if (v.found) {
      EXPECT_EQ(v.ls, 0x04D20007u) << length;
    }
  }
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    auto bytes = image.bytes;
    for (int flips = 0; flips < 4; ++flips) {
      // Only bytes up to the end of the version block are hit. Positions may repeat, so a round
      // changes at most four bytes.
      bytes[random() % blockEnd] = static_cast<std::uint8_t>(random());
    }
    ASSERT_TRUE(fixture::WriteBytes(path, bytes));
    // The result is not checked because the damage may land in the version number itself and leave
    // a well-formed block.
    ReadVersion(path);  // must simply return
  }
}

// The host's way of carrying its version: an ELF note on POSIX, a VERSIONINFO resource on Windows.
TEST(FileVersionTest, ExecutableVersionNote) {
  // Full, as the reads need (under Wine the build's paths are rooted but have no drive).
  const Version v = ReadVersion(std::filesystem::absolute(PLATFORM_VERSION_NOTE_FIXTURE));
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.ms, 0x00070008u);
  EXPECT_EQ(v.ls, 0x0009FFFFu);
}

TEST(FileVersionTest, ExecutableWithoutSectionHeadersUsesItsNoteSegment) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << "ELF section headers; the executable is a PE file there";
  std::string image = fixture::ReadAll(PLATFORM_VERSION_NOTE_FIXTURE);
  ASSERT_GT(image.size(), 64u);
  ASSERT_EQ(image[4], 2) << "a 64-bit executable is expected";
  for (int i = 0; i < 8; ++i) image[0x28 + i] = 0;  // e_shoff
  image[0x3C] = image[0x3D] = 0;                      // e_shnum
  fixture::CTestFolder folder;
  const auto path = folder / "no-sections";
  fixture::WriteText(path, image);
  const Version v = ReadVersion(path);
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.ls, 0x0009FFFFu);
}

TEST(FileVersionTest, TruncatedExecutableIsHarmless) {
  const std::string whole = fixture::ReadAll(PLATFORM_VERSION_NOTE_FIXTURE);
  ASSERT_GT(whole.size(), 64u);
  fixture::CTestFolder folder;
  const auto path = folder / "cut";
  // 63 is one byte short of an ELF64 header and 64 is exactly one with nothing behind it. The
  // later cuts may or may not keep the note, so a version is optional but must be right.
  for (std::size_t length : {std::size_t{0}, std::size_t{16}, std::size_t{63}, std::size_t{64},
                             std::size_t{1000}, whole.size() / 2, whole.size() - 1}) {
    fixture::WriteText(path, whole.substr(0, length));
    const Version v = ReadVersion(path);
    if (v.found) {
      EXPECT_EQ(v.ls, 0x0009FFFFu) << length;
    }
  }
}

// Blocks handed straight to the parser.
TEST(VerQueryFixedFileInfoTest, ChecksTheBlockLayout) {
  const auto image = fixture::BuildPeFixture();
  const std::vector<std::uint8_t> good(
      image.bytes.begin() + image.layout.versionBlockOffset,
      image.bytes.begin() + image.layout.versionBlockOffset + image.layout.versionBlockSize);
  // The parser returns a pointer into this buffer, so the buffer is aligned for reading the
  // structure in place. The block must fit in 4096 bytes, as the copies below do not check it.
  alignas(8) std::uint8_t buffer[4096] = {};
  const FixedFileInfo* info = nullptr;

  std::memcpy(buffer, good.data(), good.size());
  ASSERT_TRUE(platform::VerQueryFixedFileInfo(buffer, good.size(), &info));
  EXPECT_EQ(info->signature, platform::VS_FFI_SIGNATURE);
  // Three 16-bit fields take 6 bytes and the key with its terminator 32, which makes 38, padded to
  // 40 for DWORD alignment.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(info), buffer + 40);

  // Sizes too small for the fixed information, whatever wLength says.
  for (DWORD size : {0u, 5u, 39u, 91u}) {
    // 5 cuts the leading fields, 39 ends one byte before the value, and 91 is one short of 40 +
    // 52, the end of the fixed information. The successful call above left info set, so the null
    // check shows that a failure clears it.
    EXPECT_FALSE(platform::VerQueryFixedFileInfo(buffer, size, &info)) << size;
    EXPECT_EQ(info, nullptr);
  }
  // The size of 100 would be large enough, so the null block itself has to be the reason for
  // refusal.
  EXPECT_FALSE(platform::VerQueryFixedFileInfo(nullptr, 100, &info));
  // Key not terminated where the layout needs it.
  std::memcpy(buffer, good.data(), good.size());
  // The 15 key characters take 30 bytes from offset 6, so this overwrites the terminator. The
  // block was restored first to leave this as the only fault.
  buffer[6 + 30] = 'X';
  EXPECT_FALSE(platform::VerQueryFixedFileInfo(buffer, good.size(), &info));
  // A value too short to be the fixed information.
  std::memcpy(buffer, good.data(), good.size());
  // Offset 2 holds the low byte of the value length, and 20 is less than the 52 bytes of the fixed
  // information.
  buffer[2] = 20;
  EXPECT_FALSE(platform::VerQueryFixedFileInfo(buffer, good.size(), &info));
}

}  // namespace
