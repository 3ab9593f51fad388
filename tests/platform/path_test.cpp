#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/path.h"
#include "test_system.h"

namespace {

using platform::JoinPath;

struct JoinCase {
  const char* name;
  std::u16string base;
  std::u16string relative;
  std::u16string expected;
};

std::string Show(const std::u16string& text) { return platform::WideToUtf8(text); }

// The cases are written in the POSIX form; on Windows the root "/" is the drive root "C:\" and
// every '/' the system's separator. Relative inputs are passed as written.
std::u16string Native(std::u16string path) {
  if (platform::PATH_SEPARATOR == u'/') return path;
  if (!path.empty() && path.front() == u'/') path.replace(0, 1, u"C:/");
  for (char16_t& c : path) {
    if (c == u'/') c = platform::PATH_SEPARATOR;
  }
  return path;
}

// Quoted: the test lister prints this after the case's name, and a line ending in a backslash
// runs into the next one when CTest reads the list, so that case is never registered.
void PrintTo(const JoinCase& c, std::ostream* os) {
  *os << '"' << Show(c.base) << "\" + \"" << Show(c.relative) << '"';
}

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, FoldsAndCollapses) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(Show(JoinPath(Native(c.base), c.relative)), Show(Native(c.expected)))
      << "base " << Show(c.base) << " relative " << Show(c.relative);
}

// The cases are written with '/', the POSIX separator (see Native).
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
  EXPECT_EQ(Show(platform::JoinComponents({u"plugin", u"xunlei"})),
            Show(Native(u"plugin/xunlei")));
  EXPECT_EQ(Show(platform::JoinComponents({Native(u"/opt/"), u"a", u"b.ini"})),
            Show(Native(u"/opt/a/b.ini")));
  EXPECT_EQ(Show(platform::JoinComponents({u"a", u"", u"b"})), Show(Native(u"a/b")));
  EXPECT_EQ(platform::PATH_SEPARATOR, test_support::ON_WINDOWS ? u'\\' : u'/');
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
    SCOPED_TRACE(Show(c.path));
    EXPECT_EQ(Show(platform::ParentPath(Native(c.path))), Show(Native(c.parent)))
        << Show(c.path);
    EXPECT_EQ(Show(platform::FileNamePart(Native(c.path))), Show(c.name)) << Show(c.path);
  }
}

// Windows' own roots: ".." never climbs above a drive, a long-path prefix or a share, and '/'
// separates as the system's calls take it, so "a/../.." cannot climb out unfolded.
TEST(PathRootsTest, WindowsRootsAreNeverClimbed) {
  if (!test_support::ON_WINDOWS) GTEST_SKIP() << "drive letters and shares are Windows' roots";
  struct Case {
    std::u16string base;
    std::u16string relative;
    std::u16string joined;
    std::u16string parent;
  };
  const Case cases[] = {
      {u"C:\\client", u"..\\..\\..\\x", u"C:\\x", u"C:\\"},
      {u"D:/client/", u"a/../../../x", u"D:\\x", u"D:\\"},
      {u"\\\\?\\C:\\client", u"..\\..\\x", u"\\\\?\\C:\\x", u"\\\\?\\C:\\"},
      {u"\\\\server\\share\\client", u"..\\..\\..\\x", u"\\\\server\\share\\x",
       u"\\\\server\\share\\"},
      {u"C:\\", u"..", u"C:\\", u"C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.base + u" + " + c.relative));
    const std::u16string joined = JoinPath(c.base, c.relative);
    EXPECT_EQ(Show(joined), Show(c.joined));
    EXPECT_EQ(Show(platform::ParentPath(joined)), Show(c.parent));
  }
}

}  // namespace
