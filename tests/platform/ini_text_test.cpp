// The backend-free text rules, on cases the file tests do not reach: structure the parser must
// keep byte for byte, line ends of mixed files, header and key spellings a match must see
// through, and the exact border of what a write may contain.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/ini_text.h"

namespace {

using platform::ini::IniText;
using platform::ini::IsWritable;
using platform::ini::LineEndOf;
using platform::ini::ParseIni;
using platform::ini::Serialize;
using platform::ini::SetValue;

TEST(IniTextTest, ParseAndSerializeKeepEveryByte) {
  const struct {
    const char* name;
    std::string content;
    std::size_t lines;
    std::u16string lineEnd;
  } cases[] = {
      {"empty", "", 0, u"\n"},
      {"bom only", "\xEF\xBB\xBF", 0, u"\n"},
      {"no final break", "[a]\nk=1", 2, u"\n"},
      {"blank lines and comments", "\n; note\n\n[a]\n# x\nk=1\n\n", 7, u"\n"},
      {"mixed ends, first wins", "[a]\r\nk=1\nj=2\r\n", 3, u"\r\n"},
      {"lone carriage return stays text", "a\rb\n[s]\r\r\n", 2, u"\n"},
      {"unknown lines", "junk \xFF\n[unclosed\n  =v\n]\n", 4, u"\n"},
      {"nul byte", std::string("[a]\nk=x\0y\n", 10), 2, u"\n"},
      {"UTF-16LE", std::string("\xFF\xFE[\0a\0]\0\r\0\n\0k\0", 14), 2, u"\r\n"},
      {"UTF-16BE, odd last byte", std::string("\xFE\xFF\0k\0\n\0=\0", 9), 2, u"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IniText ini = ParseIni(c.content);
    EXPECT_EQ(ini.lines.size(), c.lines);
    EXPECT_EQ(LineEndOf(ini), c.lineEnd);
    EXPECT_EQ(Serialize(ini), c.content);
  }
}

TEST(IniTextTest, SetValueFindsSectionsAndKeysAsWrittenByHand) {
  const struct {
    const char* name;
    std::string before;
    std::u16string section;
    std::u16string key;
    std::string after;
  } cases[] = {
      {"header with blanks and trailing text", "  [ Common ] ; main\nk=1\n", u"common", u"k",
       "  [ Common ] ; main\nk=9\n"},
      {"unclosed header is a section", "[common\nk=1\n", u"common", u"k", "[common\nk=9\n"},
      {"key with blanks and empty value", "[a]\n\tK =\n", u"a", u"k", "[a]\n\tK =9\n"},
      {"replace keeps the line's own end", "[a]\nk=1\r\nj=2\n", u"a", u"k",
       "[a]\nk=9\r\nj=2\n"},
      {"new key before the next header", "[a]\n[b]\nk=1\n", u"a", u"k", "[a]\nk=9\n[b]\nk=1\n"},
      {"new key before trailing blanks", "[a]\nj=1\n\n\n", u"a", u"k", "[a]\nj=1\nk=9\n\n\n"},
      {"crlf file without final break", "[a]\r\nj=1", u"a", u"k", "[a]\r\nj=1\r\nk=9\r\n"},
      {"new section takes the first end", "[a]\r\nj=1\n", u"b", u"k",
       "[a]\r\nj=1\n[b]\r\nk=9\r\n"},
      {"key before any header is not in a section", "k=1\n[a]\n", u"a", u"k",
       "k=1\n[a]\nk=9\n"},
      {"replace keeps the bytes before the value", "[a]\n\xFFk\xC3=1 \xFF\n", u"a",
       u"\uFFFDk\uFFFD", "[a]\n\xFFk\xC3=9\n"},
      {"non-ASCII names fold", "[\xC3\xA4rger]\n\xC3\x9C=1\n", u"\u00C4RGER", u"\u00FC",
       "[\xC3\xA4rger]\n\xC3\x9C=9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniText ini = ParseIni(c.before);
    SetValue(ini, c.section, c.key, u"9");
    EXPECT_EQ(Serialize(ini), c.after);
  }
}

// A file in the ANSI code page keeps its bytes while the code page holds what is written; text it
// cannot hold turns the whole file into UTF-16LE rather than into '?'.
TEST(IniTextTest, AnsiFileBecomesUtf16ForTextOutsideTheCodePage) {
  if (platform::AnsiCodePageName() == "UTF-8") GTEST_SKIP() << "the code page holds everything";
  const platform::ini::PlainFormat ansi{platform::ini::Encoding::ANSI, u"\r\n"};
  IniText ini = ParseIni("[a]\r\nk=1\r\n", ansi);
  SetValue(ini, u"a", u"j", u"2");
  EXPECT_EQ(Serialize(ini), "[a]\r\nk=1\r\nj=2\r\n");
  SetValue(ini, u"a", u"k", u"\U0001F600");
  EXPECT_EQ(Serialize(ini), std::string("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0\x3D\xD8\x00\xDE\r\0\n\0"
                                        "j\0=\0" "2\0\r\0\n\0", 34));
}

TEST(IniTextTest, WritableTextKeepsTheFileStructure) {
  // Built from a count and a character, because a string made from a NUL literal would come out
  // empty.
  const std::u16string nul(1, u'\0');
  // The limits depend on where the text lands. A value follows the equals sign, so brackets and
  // further equals signs do no harm there. A key starts its line, so "  [k" would be read back as
  // a header, since blanks before a bracket are skipped.
  const struct {
    const char* name;
    std::u16string section;
    std::u16string key;
    std::u16string value;
    bool writable;
  } cases[] = {
      {"plain", u"common", u"CmdLine", u"-a", true},
      {"empty value", u"common", u"k", u"", true},
      {"brackets and equals in a value", u"common", u"k", u"[x]=y", true},
      {"open bracket in a section", u"a[b", u"k", u"v", true},
      {"close bracket inside a key", u"common", u"k]", u"v", true},
      {"line feed in the section", u"a\nb", u"k", u"v", false},
      {"carriage return in the section", u"a\rb", u"k", u"v", false},
      {"nul in the section", u"a" + nul, u"k", u"v", false},
      {"carriage return in the key", u"common", u"k\r", u"v", false},
      {"line feed in the value", u"common", u"k", u"v\n", false},
      {"nul in the value", u"common", u"k", nul + u"v", false},
      {"close bracket in the section", u"a]", u"k", u"v", false},
      {"equals in the key", u"common", u"=", u"v", false},
      {"key of blanks only", u"common", u" \t", u"v", false},
      {"key opening with a bracket after blanks", u"common", u"  [k", u"v", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWritable(c.section, c.key, c.value), c.writable);
  }
}

}  // namespace
