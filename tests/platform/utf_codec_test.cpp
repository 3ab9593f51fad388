// The one rule for bad text, as every converter in the tree applies it.
#include "platform/utf_codec.h"
#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs tables of byte strings through the UTF converters and the printable-text filter, comparing
// each result with a literal written out by hand. The two converter tables also check the
// well-formedness tests, and the UTF-8 table converts its valid rows back again. The
// printable-text table feeds each result through the filter a second time. Rows share no state,
// and each is traced by its name so that a failure points to its row.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
  // Stated per row because the output cannot tell: U+FFFD in the result may be a replacement or a
  // character that was really in the input.
  bool wellFormed;
};

// Bytes that begin a valid sequence but are cut short share one U+FFFD, so E2 82 before x gives
// one. A byte that cannot follow its lead starts afresh: 80 is not allowed after E0, so E0 80 AF
// gives three.
TEST(UtfCodecTest, Utf8ToUtf16ReplacesEachIllFormedPrefixOnce) {
  const Utf8Case cases[] = {
      {"ascii and two-byte", "a\xC3\xA9", u"a\u00E9", true},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC", true},
      {"valid four-byte", "\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"largest scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      {"replacement character itself", "\xEF\xBF\xBD", u"\uFFFD", true},
      {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD", false},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"encoded high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
      {"encoded low surrogate", "\xED\xB0\x80", u"\uFFFD\uFFFD\uFFFD", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"lead beyond F4", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"stray continuation", "a\x80" "b", u"a\uFFFDb", false},
      {"truncated two-byte at end", "\xC3", u"\uFFFD", false},
      {"truncated three-byte", "\xE2\x82" "x", u"\uFFFDx", false},
      {"truncated four-byte at end", "\xF0\x9F\x98", u"\uFFFD", false},
      {"invalid byte", "\xFF", u"\uFFFD", false},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf::Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(utf::IsWellFormedUtf8(c.utf8), c.wellFormed);
    // Only valid text survives the round trip; C0 AF becomes two U+FFFD, which encode as EF BF BD
    // twice.
    if (c.wellFormed) {
      EXPECT_EQ(utf::Utf16ToUtf8(c.utf16), c.utf8);
    }
  }
}

struct Utf16Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
  bool wellFormed;
};

TEST(UtfCodecTest, Utf16ToUtf8ReplacesLoneSurrogates) {
  const Utf16Case cases[] = {
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80", true},
      {"replacement character itself", u"\uFFFD", "\xEF\xBF\xBD", true},
      {"lone high", {u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b", false},
      {"lone high at end", {u'a', char16_t(0xDBFF)}, "a\xEF\xBF\xBD", false},
      {"lone low", {char16_t(0xDC00), u'b'}, "\xEF\xBF\xBD" "b", false},
      {"pair reversed", {char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"high before a pair", {char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80", false},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf::Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(utf::IsWellFormedUtf16(c.utf16), c.wellFormed);
  }
}

// What a terminal would act on is shown instead; ordinary text, non-ASCII and backslashes
// included, passes unchanged.
TEST(PrintableTextTest, ControlCharactersBecomeVisibleAndTheRestIsKept) {
  // C1 controls are shown by code point, so C2 9B becomes \x9B, while a bare 9B byte is ill-formed
  // and becomes U+FFFD. The NUL row passes its length, since a plain literal would end at the NUL.
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain phrase", "Not Found", "Not Found"},
      {"non-ASCII", "Nicht gefunden \xE2\x80\x93 \xC3\xBC \xE6\x96\x87\xF0\x9F\x98\x80",
       "Nicht gefunden \xE2\x80\x93 \xC3\xBC \xE6\x96\x87\xF0\x9F\x98\x80"},
      {"Windows path", "C:\\games\\x.zip", "C:\\games\\x.zip"},
      {"title and clear screen", "\x1B]0;pwned\x07\x1B[2J", "\\x1B]0;pwned\\x07\\x1B[2J"},
      {"fake done line", "Not Found\r\nnuvo-client: done", "Not Found\\x0D\\x0Anuvo-client: done"},
      {"backspaces", "ok\b\b\bfail", "ok\\x08\\x08\\x08fail"},
      {"tab and NUL", std::string("a\tb\0c", 5), "a\\x09b\\x00c"},
      {"DEL", "a\x7F" "b", "a\\x7Fb"},
      {"C1 CSI and NEL as UTF-8", "\xC2\x9B" "2J\xC2\x85", "\\x9B2J\\x85"},
      {"first and last C1", "\xC2\x80\xC2\x9F", "\\x80\\x9F"},
      {"just past C1", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},
      {"bidi override", "\xE2\x80\xAEtxt.exe", "\\u202Etxt.exe"},
      {"bidi isolates", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
      {"bare 8-bit CSI byte", "\x9B" "2J", "\xEF\xBF\xBD" "2J"},
      {"cut sequence", "a\xE2\x80", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf::PrintableText(c.text), c.shown);
    // Shown twice is shown once: a reason cleaned by the engine is left alone by the client.
    EXPECT_EQ(utf::PrintableText(utf::PrintableText(c.text)), c.shown);
  }
}

}  // namespace
