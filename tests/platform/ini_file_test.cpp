#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/last_error.h"
#include "test_folder.h"
#include "test_system.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#endif

namespace {

// A UTF-16 file's bytes: its byte-order mark, then each unit of text in that order.
std::string Utf16Bytes(std::u16string_view text, bool littleEndian = true) {
  std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
  }
  return out;
}

// A file that has no line end yet gets the system's: CRLF on Windows, as its own routine writes.
std::string ExpectedAfter(const std::optional<std::string>& before, const std::string& after) {
  if (!test_support::ON_WINDOWS || (before && before->find('\n') != std::string::npos)) {
    return after;
  }
  std::string out;
  for (const char c : after) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

using fixture::ReadAll;
using fixture::U16;
using fixture::WriteText;
using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

// The before and after texts are raw file bytes, including line ends and any byte order mark.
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
  EXPECT_EQ(ReadAll(path), ExpectedAfter(c.before, c.after));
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
        // A UTF-16 file stays UTF-16: its new lines are units, not bytes appended to it.
        WriteCase{"Utf16NewSectionAtEnd", Utf16Bytes(u"; \u8BBE\u7F6E\r\n[other]\r\nk=v\r\n"),
                  u"setting", u"xlfirewall", u"1",
                  Utf16Bytes(u"; \u8BBE\u7F6E\r\n[other]\r\nk=v\r\n[setting]\r\nxlfirewall=1\r\n")},
        WriteCase{"Utf16ReplaceNonAscii", Utf16Bytes(u"[common]\r\nCmdLine=x\r\nShow=5"),
                  u"COMMON", u"cmdline", u"-path:D:\\\u6E38\u620F\U0001F600",
                  Utf16Bytes(u"[common]\r\nCmdLine=-path:D:\\\u6E38\u620F\U0001F600\r\nShow=5")},
        WriteCase{"Utf16LineFeedsOnlyAndNoFinalBreak", Utf16Bytes(u"[a]\nk=1"), u"a", u"j",
                  u"\u00E9", Utf16Bytes(u"[a]\nk=1\nj=\u00E9\n")},
        WriteCase{"Utf16BigEndian", Utf16Bytes(u"[a]\r\nk=1\r\n", false), u"a", u"k",
                  u"\u6E38", Utf16Bytes(u"[a]\r\nk=\u6E38\r\n", false)}),
    [](const auto& info) { return std::string(info.param.name); });

// A file without a byte-order mark is the plain text of its system: UTF-8 on Linux, as the worker
// has always written it; the ANSI code page on Windows, as the system's routines read it, except
// that a file whose new text the code page cannot hold becomes UTF-16LE (the system would write
// '?' for it).
TEST(IniEncodingTest, PlainFilesTakeTheSystemsText) {
  const std::u16string outside = u"-path:D:\\\u6E38\u620F";
  if (test_support::ON_WINDOWS && platform::AnsiCodePageName() != "CP1252") {
    GTEST_SKIP() << "the cases are written for code page 1252, not "
                 << platform::AnsiCodePageName();
  }
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::u16string value;
    std::string linuxAfter;
    std::string windowsAfter;
  } cases[] = {
      {"new file, outside the code page", std::nullopt, outside,
       "[common]\nCmdLine=-path:D:\\\xE6\xB8\xB8\xE6\x88\x8F\n",
       Utf16Bytes(u"[common]\r\nCmdLine=-path:D:\\\u6E38\u620F\r\n")},
      {"new file, in the code page", std::nullopt, u"caf\u00E9", "[common]\nCmdLine=caf\xC3\xA9\n",
       "[common]\r\nCmdLine=caf\xE9\r\n"},
      {"plain file's other lines come along", "; \xE9t\xE9\r\n[common]\r\nCmdLine=x\r\n", outside,
       "; \xE9t\xE9\r\n[common]\r\nCmdLine=-path:D:\\\xE6\xB8\xB8\xE6\x88\x8F\r\n",
       Utf16Bytes(u"; \u00E9t\u00E9\r\n[common]\r\nCmdLine=-path:D:\\\u6E38\u620F\r\n")},
      {"UTF-8 file with its mark stays UTF-8", "\xEF\xBB\xBF[common]\nCmdLine=x\n", outside,
       "\xEF\xBB\xBF[common]\nCmdLine=-path:D:\\\xE6\xB8\xB8\xE6\x88\x8F\n",
       "\xEF\xBB\xBF[common]\nCmdLine=-path:D:\\\xE6\xB8\xB8\xE6\x88\x8F\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::CTestFolder folder;
    const auto path = folder / "NuvoGame5CmdLine.ini";
    if (c.before) WriteText(path, *c.before);
    ASSERT_TRUE(WritePrivateProfileString(u"common", u"CmdLine", c.value, U16(path)));
    EXPECT_EQ(ReadAll(path), test_support::ON_WINDOWS ? c.windowsAfter : c.linuxAfter);
    EXPECT_EQ(GetPrivateProfileString(u"common", u"CmdLine", u"", U16(path)), c.value);
  }
}

// Blanks around keys and values are dropped, and then one matching pair of quotes, which protects
// the blanks inside it. A lone quote stays in the value. A line without an equals sign is no entry
// and gives the default, while "empty=" is an entry and gives an empty string.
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
  // The default loses its trailing blanks too, even when there is no file to read.
  EXPECT_EQ(GetPrivateProfileString(u"a", u"b", u"fallback  ", U16(folder / "none.ini")),
            u"fallback");
}

// The writer may create the file but not the folder above it, and the error has to name the path
// as the part that is missing.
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
  // This replaces the whole mode, leaving no write permission. Renaming a new file over this one
  // would need write access to the folder only, so the refusal has to come from the file's own
  // mode.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_FALSE(WritePrivateProfileString(u"a", u"k", u"2", U16(path)));
  EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll(path), "[a]\nk=1\n");
}

TEST(IniWriteFailureTest, TextThatWouldAddLinesIsRefused) {
  fixture::CTestFolder folder;
  const auto path = folder / "inject.ini";
  WriteText(path, "[common]\nFlag=0\n");
  // Each row would change the structure if it were written as it stands. A line break starts a new
  // line, a closing bracket ends the header early, an equals sign splits the key, and a leading
  // bracket turns the entry into a header. The row with a NUL passes its length because a plain
  // literal would end at the NUL.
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
  // One comparison after the loop is enough, since none of the refused writes may have left a
  // trace.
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
std::u16string SystemRead(const std::u16string& section, const std::u16string& key,
                          const std::filesystem::path& path) {
  wchar_t buffer[512] = {};
  ::GetPrivateProfileStringW(reinterpret_cast<const wchar_t*>(section.c_str()),
                             reinterpret_cast<const wchar_t*>(key.c_str()), L"absent", buffer,
                             512, path.c_str());
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// The system's own routines and ours read each other's files: what ours writes, the system reads
// back unchanged (also text outside the code page, in a plain or a UTF-16 file); what the system
// writes, ours reads as the system does.
TEST(IniSystemTest, OursAndTheSystemsRoutinesReadEachOthersFiles) {
  const struct {
    const char* name;
    std::u16string value;
  } values[] = {
      {"ASCII", u"-action:addfw -path:\"C:\\Games\""},
      {"in the code page", u"caf\u00E9 \u00FC"},
      {"outside the code page", u"D:\\\u6E38\u620F\\\U0001F600"},
  };
  const struct {
    const char* name;
    std::optional<std::string> before;
  } files[] = {
      {"new file", std::nullopt},
      {"plain file", "[other]\r\nk=\xE9\r\n"},
      {"UTF-16 file", Utf16Bytes(u"[other]\r\nk=\u00E9\r\n")},
  };
  fixture::CTestFolder folder;
  int serial = 0;
  for (const auto& file : files) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(file.name) + ", " + v.name);
      const auto ours = folder / ("ours" + std::to_string(++serial) + ".ini");
      const auto system = folder / ("system" + std::to_string(serial) + ".ini");
      if (file.before) {
        WriteText(ours, *file.before);
        WriteText(system, *file.before);
      }
      ASSERT_TRUE(WritePrivateProfileString(u"common", u"CmdLine", v.value, U16(ours)));
      EXPECT_EQ(SystemRead(u"common", u"CmdLine", ours), v.value) << ReadAll(ours);
      if (file.before) {
        EXPECT_EQ(SystemRead(u"other", u"k", ours), u"\u00E9") << ReadAll(ours);
      }

      const std::wstring value(v.value.begin(), v.value.end());
      ASSERT_TRUE(::WritePrivateProfileStringW(L"common", L"CmdLine", value.c_str(),
                                               system.c_str()));
      EXPECT_EQ(GetPrivateProfileString(u"common", u"CmdLine", u"absent", U16(system)),
                SystemRead(u"common", u"CmdLine", system))
          << ReadAll(system);
      if (file.before) {
        EXPECT_EQ(GetPrivateProfileString(u"other", u"k", u"absent", U16(system)), u"\u00E9");
      }
    }
  }
}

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
