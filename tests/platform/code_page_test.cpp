#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "test_system.h"

namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

struct Utf8Case {
  std::string utf8;
  std::u16string wide;
};

TEST(Utf8Test, WellFormedTextRoundTrips) {
  const Utf8Case cases[] = {
      {"", u""},
      {"plain ASCII", u"plain ASCII"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC 5", u"\u20AC 5"},
      {"\xE4\xB8\x8B\xE8\xBD\xBD", u"\u4E0B\u8F7D"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.utf8;
  }
}

TEST(Utf8Test, IllFormedUtf8BecomesReplacementCharacters) {
  const Utf8Case cases[] = {
      {"a\x80" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                      // cut short at the end
      {"\xE2\x82", u"\uFFFD"},                  // one maximal prefix, one replacement
      {"\xE2\x82" "x", u"\uFFFDx"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
  }
}

TEST(Utf8Test, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(WideToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xD83D)}), "\xEF\xBF\xBD");
}

// The ANSI code page is fixed per process at first use, so each locale is tried in a probe
// process of its own.
constexpr const char* WINDOWS_CODE_PAGE =
    "Windows' ANSI code page is a system setting, not the environment's (case below)";
struct ProbeResult {
  std::string name;
  std::string ansiHex;
  std::string wideHex;
};

ProbeResult RunProbe(const std::string& environment, const std::string& inputHex) {
  const std::string command =
      "env -i " + environment + " '" PLATFORM_CODE_PAGE_PROBE "' " + inputHex;
  ProbeResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ::pclose(pipe);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(output.substr(start, nl - start));
  }
  if (lines.size() == 3) result = {lines[0], lines[1], lines[2]};
  return result;
}

TEST(AnsiCodePageTest, Utf8Locale) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << WINDOWS_CODE_PAGE;
  const ProbeResult r = RunProbe("LC_ALL=C.UTF-8", "C3A9E282AC80");
  EXPECT_EQ(r.name, "UTF-8");
  EXPECT_EQ(r.ansiHex, "41C3A9E282ACF09F9880");
  EXPECT_EQ(r.wideHex, "00E9 20AC FFFD ");
}

TEST(AnsiCodePageTest, Latin1Locale) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << WINDOWS_CODE_PAGE;
  const ProbeResult r = RunProbe("LC_ALL=en_US.ISO-8859-1", "41E9FF");
  if (r.name != "ISO-8859-1") GTEST_SKIP() << "no ISO-8859-1 conversion here: " << r.name;
  // Neither the euro sign nor the emoji is in Latin-1.
  EXPECT_EQ(r.ansiHex, "41E93F3F");
  EXPECT_EQ(r.wideHex, "0041 00E9 00FF ");
}

TEST(AnsiCodePageTest, PosixLocaleIsAscii) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << WINDOWS_CODE_PAGE;
  for (const char* environment : {"LC_ALL=C", "LANG=POSIX", ""}) {
    const ProbeResult r = RunProbe(environment, "41E9");
    EXPECT_EQ(r.name, "ANSI_X3.4-1968") << environment;
    EXPECT_EQ(r.ansiHex, "413F3F3F") << environment;
    EXPECT_EQ(r.wideHex, "0041 FFFD ") << environment;
  }
}

TEST(AnsiCodePageTest, EnvironmentOrderIsLcAllThenLcCtypeThenLang) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << WINDOWS_CODE_PAGE;
  EXPECT_EQ(RunProbe("LC_ALL=C.UTF-8 LC_CTYPE=C LANG=C", "").name, "UTF-8");
  EXPECT_EQ(RunProbe("LC_ALL= LC_CTYPE=C.UTF-8 LANG=C", "").name, "UTF-8");
  EXPECT_EQ(RunProbe("LC_CTYPE=C LANG=C.UTF-8", "").name, "ANSI_X3.4-1968");
  EXPECT_EQ(RunProbe("LANG=C.UTF-8", "").name, "UTF-8");
}

TEST(AnsiCodePageTest, MultiByteCodePage) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << WINDOWS_CODE_PAGE;
  // GBK, the code page of a Chinese Windows; U+4E0B U+8F7D is CFC2 D4D8 there.
  const ProbeResult r = RunProbe("LANG=zh_CN.GBK", "CFC2D4D8");
  if (r.name != "GBK") GTEST_SKIP() << "no GBK conversion here: " << r.name;
  EXPECT_EQ(r.wideHex, "4E0B 8F7D ");
  // U+00E9 is A8A6 and the euro sign 80 (as in Windows code page 936); the emoji is not there.
  EXPECT_EQ(r.ansiHex, "41A8A6803F");
}

// Windows converts with the system's code page and no best-fit look-alikes: in 1252 a full-width
// backslash must not become '\\' nor a macron 'a' become 'a'.
TEST(AnsiCodePageTest, WindowsCodePage1252HasNoBestFit) {
  if (!test_support::ON_WINDOWS) GTEST_SKIP() << "the code page is the locale's on POSIX (above)";
  if (platform::AnsiCodePageName() != "CP1252") {
    GTEST_SKIP() << "the system's code page here is " << platform::AnsiCodePageName();
  }
  EXPECT_EQ(platform::WideToAnsi(u"A\u00E9\u20AC\U0001F600\u0101\uFF3C"), "A\xE9\x80??" "?");
  EXPECT_EQ(platform::AnsiToWide("A\xE9\x80"), u"A\u00E9\u20AC");
}

}  // namespace

namespace {

// The buffer forms agree with the string forms in whatever code page this process has, and
// never write past the capacity they are given.
TEST(AnsiCodePageTest, BufferFormsMatchTheStringFormsAndStayInBounds) {
  const std::u16string texts[] = {u"", u"plain", u"caf\u00e9 \u4e2d \U0001F600", u"\xD800x"};
  for (const std::u16string& text : texts) {
    const std::string whole = platform::WideToAnsi(text);
    ASSERT_EQ(platform::WideToAnsi(text, nullptr, 0), whole.size());
    for (std::size_t capacity : {std::size_t{0}, std::size_t{3}, whole.size(), whole.size() + 4}) {
      std::string buffer(capacity + 1, '#');
      EXPECT_EQ(platform::WideToAnsi(text, buffer.data(), capacity), whole.size());
      EXPECT_EQ(buffer.substr(0, std::min(capacity, whole.size())),
                whole.substr(0, std::min(capacity, whole.size())));
      EXPECT_EQ(buffer[capacity], '#') << "wrote past the capacity";
    }
    const std::u16string back = platform::AnsiToWide(whole);
    std::u16string wideBuffer(back.size() + 1, u'#');
    EXPECT_EQ(platform::AnsiToWide(whole, wideBuffer.data(), back.size()), back.size());
    EXPECT_EQ(wideBuffer.substr(0, back.size()), back);
    EXPECT_EQ(wideBuffer[back.size()], u'#');
  }
}

}  // namespace
