#include <gtest/gtest.h>

#include <map>
#include <string>

#include "param_name.h"
#include "shell/cmd_line_parser.h"

namespace {

struct ParserCase {
  const char16_t* text;
  std::map<std::u16string, std::u16string> switches;
  const char16_t* leading;
};

class ParserTable : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ParserTable, SwitchesAndLeadingArgument) {
  const ParserCase& c = GetParam();
  CCmdLineParser parser(c.text);
  EXPECT_EQ(parser.GetSwitches(), c.switches);
  EXPECT_EQ(parser.GetLeadingArgument(), c.leading);
  EXPECT_EQ(parser.GetText(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParserTable,
    ::testing::Values(
        // The opening quote is not part of the first token; its closing quote is.
        ParserCase{u"\"C:\\Program Files\\host.exe\" -action:addfw type=x",
                   {{u"action", u"addfw"}},
                   u"C:\\Program Files\\host.exe\""},
        ParserCase{u"-type:\"a b\"", {{u"type", u"a b"}}, u""},
        ParserCase{u"/action=addfw", {{u"action", u"addfw"}}, u""},
        ParserCase{u"--action:addfw", {{u"action", u"addfw"}}, u""},
        ParserCase{u"-action:addfw -action:stop", {{u"action", u"addfw"}}, u""},
        ParserCase{u"-Action:addfw", {{u"Action", u"addfw"}}, u""},
        ParserCase{u"-action: addfw", {{u"action", u""}}, u""},
        ParserCase{u"-a:b=c", {{u"a", u"b=c"}}, u""},
        ParserCase{u"-a=b:c", {{u"a", u"b:c"}}, u""},
        ParserCase{u"-flag", {{u"flag", u""}}, u""},
        ParserCase{u"-", {{u"", u""}}, u""},
        ParserCase{u"/", {{u"", u""}}, u""},
        ParserCase{u"-v:\"", {{u"v", u""}}, u""},
        ParserCase{u"", {}, u""},
        ParserCase{u"   \t ", {}, u""},
        // A quoted first token that is all quotes inside: both outer quotes go.
        ParserCase{u"x\"y\" -k=v", {{u"k", u"v"}}, u"x\"y\""},
        ParserCase{u"first second -k", {{u"k", u""}}, u"first"},
        // A switch first: no leading argument, and the next bare token is not one either.
        ParserCase{u"-k bare", {{u"k", u""}}, u""}),
    [](const auto& info) { return test_names::Indexed(info.index, test_names::Identifier(info.param.text)); });

TEST(CmdLineParser, LookupIsExactAndAbsentEqualsEmpty) {
  CCmdLineParser parser(u"-action:addfw -flag");
  EXPECT_EQ(parser.GetValue(u"action"), u"addfw");
  EXPECT_EQ(parser.GetValue(u"ACTION"), u"");
  EXPECT_EQ(parser.GetValue(u"act"), u"");
  EXPECT_EQ(parser.GetValue(u"flag"), parser.GetValue(u"missing"));
}

}  // namespace
