#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/path.h"

namespace {

using platform::JoinPath;

struct JoinCase {
  const char* name;
  std::u16string base;
  std::u16string relative;
  std::u16string expected;
};

std::string Show(const std::u16string& text) { return platform::WideToUtf8(text); }

// Quoted: the test lister prints this after the case's name, and a line ending in a backslash
// runs into the next one when CTest reads the list, so that case is never registered.
void PrintTo(const JoinCase& c, std::ostream* os) {
  *os << '"' << Show(c.base) << "\" + \"" << Show(c.relative) << '"';
}

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, FoldsAndCollapses) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(Show(JoinPath(c.base, c.relative)), Show(c.expected))
      << "base " << Show(c.base) << " relative " << Show(c.relative);
}

// The cases are written with '/', the POSIX separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinPathTest,
    ::testing::Values(
        JoinCase{"PlainBase", u"/opt/client", u"plugin", u"/opt/client/plugin"},
        JoinCase{"BaseWithTrailingSeparator", u"/opt/client/", u"plugin", u"/opt/client/plugin"},
        JoinCase{"TwoComponents", u"/opt/client", u"plugin/xunlei", u"/opt/client/plugin/xunlei"},
        // Literal Windows-style relative paths still name the same place.
        JoinCase{"WindowsSeparators", u"/opt/client", u"plugin\\xunlei", u"/opt/client/plugin/xunlei"},
        JoinCase{"WindowsFilePath", u"/opt/client", u"5.1.0.1000\\Nuvo\\Relay.dll", u"/opt/client/5.1.0.1000/Nuvo/Relay.dll"},
        JoinCase{"EmptyRelative", u"/opt/client", u"", u"/opt/client/"},
        JoinCase{"RelativeWithTrailingSeparator", u"/opt/client", u"data/", u"/opt/client/data/"},
        JoinCase{"RelativeWithTrailingBackslash", u"/opt/client", u"data\\", u"/opt/client/data/"},
        JoinCase{"DoubledSeparators", u"/opt//client", u"a//b", u"/opt/client/a/b"},
        JoinCase{"DotComponents", u"/opt/client", u"./a/./b", u"/opt/client/a/b"},
        JoinCase{"DotDotInside", u"/opt/client", u"a/../b", u"/opt/client/b"},
        JoinCase{"DotDotClimbsOne", u"/opt/client", u"..", u"/opt"},
        JoinCase{"DotDotStopsAtRoot", u"/opt/client", u"..\\..\\..\\..\\etc\\passwd", u"/etc/passwd"},
        JoinCase{"DotDotAtRoot", u"/", u"..", u"/"},
        JoinCase{"BelowRoot", u"/", u"a", u"/a"},
        // A leading separator in relative does not replace base.
        JoinCase{"LeadingSeparator", u"/opt/client", u"/etc", u"/opt/client/etc"},
        JoinCase{"LeadingBackslash", u"/opt/client", u"\\etc", u"/opt/client/etc"},
        // A relative base keeps its own leading "..", which relative cannot climb above.
        JoinCase{"RelativeBaseKeepsItsDotDot", u"../x", u"../../y", u"../y"},
        JoinCase{"RelativeBase", u"a", u"b", u"a/b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinComponentsTest, JoinsWithTheSystemSeparator) {
  EXPECT_EQ(Show(platform::JoinComponents({u"plugin", u"xunlei"})), "plugin/xunlei");
  EXPECT_EQ(Show(platform::JoinComponents({u"/opt/", u"a", u"b.ini"})), "/opt/a/b.ini");
  EXPECT_EQ(Show(platform::JoinComponents({u"a", u"", u"b"})), "a/b");
  EXPECT_EQ(platform::PATH_SEPARATOR, u'/');
}

TEST(PathPartsTest, ParentAndFileName) {
  struct Case {
    std::u16string path;
    std::u16string parent;
    std::u16string name;
  };
  const Case cases[] = {
      {u"/opt/client/host", u"/opt/client", u"host"},
      {u"/opt/client/", u"/opt", u"client"},
      {u"/host", u"/", u"host"},
      {u"host", u"", u"host"},
      {u"/", u"/", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(platform::ParentPath(c.path)), Show(c.parent)) << Show(c.path);
    EXPECT_EQ(Show(platform::FileNamePart(c.path)), Show(c.name)) << Show(c.path);
  }
}

}  // namespace
