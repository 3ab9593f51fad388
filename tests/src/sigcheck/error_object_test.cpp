// Composition, truncation and rendering of error records.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>

#include "platform/code_page.h"
#include "platform/last_error.h"
#include "sigcheck/error_message.h"
#include "sigcheck/kv_err_obj.h"
#include "sigcheck_fixtures.h"

namespace {

std::u16string Message() { return GetThreadErrorRecord()->message; }
std::u16string Module() { return GetThreadErrorRecord()->module; }

std::u16string FirstLineOfSystemText(DWORD code) {
  std::u16string text = platform::FormatSystemMessage(code);
  const std::size_t end = text.find_first_of(u"\r\n");
  return end == std::u16string::npos ? text : text.substr(0, end);
}

TEST(ErrorObject, SystemReportAppendsTheSystemText) {
  platform::SetLastError(0);
  EXPECT_EQ(ReportSystemError(u"src", 10, nullptr, u"打开 %s 失败", u"a.dll"), THREADERRORTYPE::SYS);
  EXPECT_EQ(Message(), u"打开 a.dll 失败--操作成功完成");
  EXPECT_EQ(GetThreadErrorRecord()->code, 0u);
  EXPECT_EQ(GetThreadErrorRecord()->truncated, 0u);

  platform::SetLastError(ERROR_FILE_NOT_FOUND);
  ReportSystemError(u"src", 11, nullptr, u"x");
  EXPECT_EQ(Message(), u"x--" + FirstLineOfSystemText(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetThreadErrorRecord()->code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::GetLastError(), ERROR_FILE_NOT_FOUND);  // the caller still sees it
}

TEST(ErrorObject, CodeWithoutSystemTextSaysSo) {
  platform::SetLastError(0x3FFFFFF0);
  ReportSystemError(u"src", 1, nullptr, u"x");
  EXPECT_EQ(Message(), u"x--无系统错误信息");
}

TEST(ErrorObject, RuntimeReportUsesErrno) {
  errno = ENOENT;
  EXPECT_EQ(ReportSystemError(u"src", 3, u"__crt", u"fopen"), THREADERRORTYPE::CRT);
  EXPECT_EQ(GetThreadErrorRecord()->category, 2u);
  EXPECT_EQ(GetThreadErrorRecord()->code, static_cast<std::uint32_t>(ENOENT));
  EXPECT_EQ(Message(), u"fopen--" + platform::AnsiToWide(std::strerror(ENOENT)));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Module(), u"");
}

TEST(ErrorObject, ModuleFieldFollowsTheCodeRange) {
  struct Case {
    DWORD code;
    const char16_t* module;
  } cases[] = {{12000, u"wininet.dll"}, {12175, u"wininet.dll"}, {12176, u""},
               {2100, u"netmsg.dll"},   {2999, u"netmsg.dll"},   {3000, u""},
               {0x000E0001, u"mqutil.dll"}, {0xC00E0002, u"mqutil.dll"}, {2, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    platform::SetLastError(c.code);
    ReportSystemError(u"src", 1, nullptr, u"x");
    EXPECT_EQ(Module(), c.module) << c.code;
    // No such message tables here: the system's text serves.
    EXPECT_EQ(Message(), u"x--" + [&] {
      const std::u16string t = FirstLineOfSystemText(c.code);
      return t.empty() ? std::u16string(u"无系统错误信息") : t;
    }()) << c.code;
  }
  platform::SetLastError(5);
  ReportSystemError(u"src", 1, u"kernel32.dll", u"x");
  EXPECT_EQ(Module(), u"kernel32.dll");
}

TEST(ErrorObject, TruncationRules) {
  struct Case {
    const char* name;
    bool system;
    std::size_t length;
    std::size_t messageLength;
    bool truncated;
  } cases[] = {
      {"system text that leaves 1 character", true, 254, 254, true},
      {"system text that leaves exactly the separator", true, 253, 255, true},
      {"system text of 255", true, 255, 255, true},
      {"system text of 300", true, 300, 0, true},
      {"application text of 300", false, 300, 255, true},
      {"application text of 255", false, 255, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length);
    const std::u16string text(c.length, u'a');
    platform::SetLastError(ERROR_ACCESS_DENIED);
    if (c.system) {
      ReportSystemError(u"src", 1, nullptr, u"%s", text.c_str());
    } else {
      ReportAppError(u"src", 1, 9, u"%s", text.c_str());
    }
    EXPECT_EQ(Message().size(), c.messageLength) << c.name;
    EXPECT_EQ(GetThreadErrorRecord()->truncated, c.truncated ? 1u : 0u) << c.name;
  }
  ReportSystemError(u"src", 1, nullptr, u"%s", std::u16string(253, u'b').c_str());
  EXPECT_EQ(Message().substr(253), u"--");
}

TEST(ErrorObject, ApplicationReportLeavesTheLastErrorAlone) {
  platform::SetLastError(1234);
  errno = EPIPE;
  EXPECT_EQ(ReportAppError(u"src", 1, 16, u"n=%lu m=%d", 256u, -3), THREADERRORTYPE::APP);
  EXPECT_EQ(Message(), u"n=256 m=-3");
  EXPECT_EQ(platform::GetLastError(), 1234u);
  EXPECT_EQ(errno, EPIPE);
}

TEST(ErrorObject, SourceIsItsLastComponent) {
  ReportAppError(u"d:\\build\\sigcheck\\KvImageHlp.cpp", 77, 1, u"x");
  EXPECT_EQ(std::u16string(GetThreadErrorRecord()->sourceFile), u"KvImageHlp.cpp");
  ReportAppError(u"a_source_name_that_is_much_longer_than_31", 1, 1, u"x");
  EXPECT_EQ(std::u16string(GetThreadErrorRecord()->sourceFile).size(), 31u);
}

TEST(ErrorObject, LogLineRendersPipesAsSpaces) {
  ReportAppError(u"KvImageHlp", 12, 7, u"a|b|c");
  const char16_t* line = nullptr;
  EXPECT_EQ(FormatErrorLine(&line), 7u);
  const std::string text = Utf8(line);
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(0\|\d{4}-\d{2}-\d{2}\|\d{2}:\d{2}:\d{2}\|KvImageHlp\|12\|\|APP\|7\|a b c)")))
      << text;
  EXPECT_EQ(Message(), u"a b c");  // in the record too
}

std::u16string sinkLine;
std::uint32_t sinkCode = 0;

TEST(ErrorObject, SinkReceivesEachReportAndCodeSurvivesIt) {
  SetErrorLogSink([](std::uint32_t code, const char16_t* line) {
    sinkCode = code;
    sinkLine = line;
    platform::SetLastError(999);  // a sink may clobber it
  });
  platform::SetLastError(ERROR_ACCESS_DENIED);
  ReportSystemError(u"KvCheckCertificate", 5, nullptr, u"CreateFile()失败");
  SetErrorLogSink(nullptr);
  EXPECT_EQ(sinkCode, ERROR_ACCESS_DENIED);
  EXPECT_NE(sinkLine.find(u"|KvCheckCertificate|5||SYS|5|CreateFile()失败--"), std::u16string::npos);
  EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ErrorObject, ComposeKeepsTheWorkingTextApart) {
  ErrorRecord record{};
  ComposeSystemMessage(record, u"abc", u"def");
  EXPECT_EQ(std::u16string(record.message), u"abc--def");
  EXPECT_EQ(record.truncated, 0u);
}

}  // namespace
