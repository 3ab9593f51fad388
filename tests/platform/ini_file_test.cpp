#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ini_file.h"
#include "platform/last_error.h"
#include "test_folder.h"
#include "test_system.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#endif

namespace {

using fixture::ReadAll;
using fixture::U16;
using fixture::WriteText;
using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nothing: no file
  std::u16string section;
  std::u16string key;
  std::u16string value;
  std::string after;
};

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, WritesAndKeepsTheRest) {
  const WriteCase& c = GetParam();
  fixture::CTestFolder folder;
  const auto path = folder / "settings.ini";
  if (c.before) WriteText(path, *c.before);
  ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, U16(path)));
  EXPECT_EQ(ReadAll(path), c.after);
  EXPECT_EQ(GetPrivateProfileString(c.section, c.key, u"absent", U16(path)), c.value);
  // Only the file itself is left: no temporary beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) ++entries;
  EXPECT_EQ(entries, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"NewFile", std::nullopt, u"common", u"CmdLine", u"-action:addfw",
                  "[common]\nCmdLine=-action:addfw\n"},
        WriteCase{"EmptyFile", "", u"common", u"Show", u"5", "[common]\nShow=5\n"},
        WriteCase{"NewSectionAtEnd", "[setting]\nxlfirewall=1\n", u"common", u"Flag", u"0",
                  "[setting]\nxlfirewall=1\n[common]\nFlag=0\n"},
        WriteCase{"NewSectionAfterLastLineWithoutBreak", "[setting]\nxlfirewall=1", u"common",
                  u"Flag", u"0", "[setting]\nxlfirewall=1\n[common]\nFlag=0\n"},
        WriteCase{"NewKeyAfterTheSectionsLastEntry",
                  "[common]\nCmdLine=x\n\n[other]\nk=v\n", u"common", u"Show", u"5",
                  "[common]\nCmdLine=x\nShow=5\n\n[other]\nk=v\n"},
        WriteCase{"NewKeyInLastSectionWithoutBreak", "[common]\nCmdLine=x", u"common", u"Show",
                  u"5", "[common]\nCmdLine=x\nShow=5\n"},
        WriteCase{"ReplaceInPlace", "; settings\n[setting]\na=1\nxlfirewall=0\nb=2\n",
                  u"setting", u"xlfirewall", u"1",
                  "; settings\n[setting]\na=1\nxlfirewall=1\nb=2\n"},
        WriteCase{"ReplaceKeepsSpellingAndSpacing", "[Setting]\n  XLFirewall = 0\n", u"setting",
                  u"xlfirewall", u"1", "[Setting]\n  XLFirewall =1\n"},
        WriteCase{"SameKeyInOtherSectionUntouched", "[a]\nk=1\n[b]\nk=2\n", u"b", u"k", u"3",
                  "[a]\nk=1\n[b]\nk=3\n"},
        WriteCase{"FirstOfDuplicateSectionsWins", "[a]\nk=1\n[a]\nk=2\n", u"A", u"k", u"9",
                  "[a]\nk=9\n[a]\nk=2\n"},
        WriteCase{"CrLfFileKeepsCrLf", "[a]\r\nk=1\r\n", u"a", u"j", u"2",
                  "[a]\r\nk=1\r\nj=2\r\n"},
        WriteCase{"BomKept", "\xEF\xBB\xBF[a]\nk=1\n", u"a", u"k", u"2",
                  "\xEF\xBB\xBF[a]\nk=2\n"},
        WriteCase{"UnrelatedBytesKept", "junk \xFF line\n[a]\nk=1\n", u"a", u"k", u"2",
                  "junk \xFF line\n[a]\nk=2\n"},
        WriteCase{"NonAsciiValue", std::nullopt, u"common", u"CmdLine",
                  u"-path:D:\\\u6E38\u620F", "[common]\nCmdLine=-path:D:\\\xE6\xB8\xB8\xE6\x88\x8F\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniReadTest, FindsValuesAsWindowsDoes) {
  fixture::CTestFolder folder;
  const auto path = folder / "read.ini";
  WriteText(path,
            "top=outside\n"
            "[Setting]\n"
            "  XLFirewall  =  1  \n"
            "quoted=\"  spaced  \"\n"
            "single='x'\n"
            "half=\"x\n"
            "novalue\n"
            "empty=\n"
            "[other]\r\n"
            "key=crlf\r\n"
            "[setting]\n"
            "later=second section\n");
  const struct {
    std::u16string section;
    std::u16string key;
    std::u16string expected;
  } cases[] = {
      {u"setting", u"xlfirewall", u"1"},
      {u"SETTING", u"XlFireWall", u"1"},
      {u"setting", u"quoted", u"  spaced  "},
      {u"setting", u"single", u"x"},
      {u"setting", u"half", u"\"x"},
      {u"setting", u"novalue", u"default"},
      {u"setting", u"empty", u""},
      {u"other", u"key", u"crlf"},
      {u"setting", u"top", u"default"},
      {u"setting", u"later", u"default"},  // only the first section of a name counts
      {u"missing", u"key", u"default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.section + u"/" + c.key));
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, u"default", U16(path)), c.expected)
        << fixture::ReadAll(path);
  }
  EXPECT_EQ(GetPrivateProfileString(u"a", u"b", u"fallback  ", U16(folder / "none.ini")),
            u"fallback");
}

TEST(IniWriteFailureTest, MissingFolderIsNotCreated) {
  fixture::CTestFolder folder;
  const auto path = folder / "temp" / "NuvoGame5CmdLine.ini.1.0";
  EXPECT_FALSE(WritePrivateProfileString(u"common", u"Show", u"5", U16(path)));
  EXPECT_EQ(platform::GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(folder / "temp"));
}

TEST(IniWriteFailureTest, ReadOnlyFileIsLeftAlone) {
  fixture::CTestFolder folder;
  const auto path = folder / "ro.ini";
  WriteText(path, "[a]\nk=1\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_FALSE(WritePrivateProfileString(u"a", u"k", u"2", U16(path)));
  EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll(path), "[a]\nk=1\n");
}

TEST(IniWriteFailureTest, TextThatWouldAddLinesIsRefused) {
  fixture::CTestFolder folder;
  const auto path = folder / "inject.ini";
  WriteText(path, "[common]\nFlag=0\n");
  const struct {
    std::u16string section;
    std::u16string key;
    std::u16string value;
  } cases[] = {
      {u"common", u"CmdLine", u"x\n[common]\nFlag=1"},
      {u"common", u"CmdLine", u"x\rFlag=1"},
      {u"common", u"Cmd\nLine", u"x"},
      {u"com]mon", u"CmdLine", u"x"},
      {u"common", u"Flag=1", u"x"},
      {u"common", u"[common", u"x"},
      {u"common", u"", u"x"},
      {u"common", std::u16string(u"a\0b", 3), u"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.section + u"/" + c.key));
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, U16(path)));
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(ReadAll(path), "[common]\nFlag=0\n");
}

TEST(IniWriteFailureTest, FileModeIsKept) {
  if (test_support::ON_WINDOWS) {
    GTEST_SKIP() << "Windows files have no mode bits (attributes below)";
  }
  fixture::CTestFolder folder;
  const auto path = folder / "mode.ini";
  WriteText(path, "[a]\nk=1\n");
  const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::group_read;
  std::filesystem::permissions(path, mode);
  ASSERT_TRUE(WritePrivateProfileString(u"a", u"k", u"2", U16(path)));
  EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
}

#ifdef _WIN32
TEST(IniWriteFailureTest, HiddenAndSystemAttributesAreKept) {
  fixture::CTestFolder folder;
  const auto path = folder / "attributes.ini";
  WriteText(path, "[a]\nk=1\n");
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(WritePrivateProfileString(u"a", u"k", u"2", U16(path)));
  EXPECT_EQ(ReadAll(path), "[a]\nk=2\n");
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}
#endif

}  // namespace
