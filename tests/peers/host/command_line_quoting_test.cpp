/*
 * Checks how single arguments are quoted and then joined with spaces. Plain text stays bare, while
 * empty text and spaces need quotes. Backslashes double only before a quote, including the closing
 * one: two before a quote become five.
 */
#include <gtest/gtest.h>

#include "host/command_line_quoting.h"

namespace {

TEST(CommandLineQuoting, ArgumentsAreQuotedAsWindowsSplitsThem) {
  struct Case {
    const char16_t* argument;
    const char16_t* quoted;
  } cases[] = {
      {u"-action:addfw", u"-action:addfw"},
      {u"", u"\"\""},
      {u"a b", u"\"a b\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"C:\\dir with space\\", u"\"C:\\dir with space\\\\\""},
      {u"back\\\\\"q", u"\"back\\\\\\\\\\\"q\""},
      {u"plain\\path", u"plain\\path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &c - cases);
    EXPECT_EQ(QuoteArgument(c.argument), c.quoted);
  }
  EXPECT_EQ(JoinQuotedArguments({u"-a", u"b c"}), u"-a \"b c\"");
  EXPECT_EQ(JoinQuotedArguments({}), u"");
}

}  // namespace
