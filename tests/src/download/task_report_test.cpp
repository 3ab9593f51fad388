/*
 * Checks the report text and the IPC messages that carry such text. The JSON cases start from one
 * sample record, change what they need and look at the built result; a table of changed records is
 * also sent through a second route, a Json::Value written by WriteReportJson, and both routes must
 * give the same bytes. The message cases read the packed fields back in order and then require the
 * end of the data.
 */
#include <gtest/gtest.h>

#include <json/value.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <limits>

#include "download/ansi_text.h"
#include "download/report_json_writer.h"
#include "report_json_value_writer.h"
#include "download/task_report.h"
#include "platform/code_page.h"

namespace {

TEST(ReportPercent, TrailingZerosAreCutToOne) {
  const std::pair<double, const char*> table[] = {
      {50.0, "50.0"},
      {12.5, "12.50"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {33.333335876464844, "33.33333587646484"},
      {1e20, "1.000000000000000e+20"},  // exponent form is left alone
      {-2.5, "-2.50"},
      {-0.0, "-0.0"},
      {0.0001, "0.00010"},  // the smallest exponent still written plainly
      {0.00001, "1.000000000000000e-05"},
      {1234567890123456.0, "1234567890123456."},  // sixteen digits: no decimals left
      {12345678901234567.0, "1.234567890123457e+16"},
      {99.99999999999999, "99.99999999999999"},
  };
  for (const auto& [value, text] : table) {
    SCOPED_TRACE(testing::Message() << "value " << value);
    EXPECT_EQ(FormatReportReal(value), text) << value;
  }
}

// The figures agree with each other: 2684354560 is half of 5368709120, hence 50.0 percent. Neither
// size fits a signed 32-bit integer, so narrowing one on the way would change the golden text.
DownTaskStatus Sample() {
  DownTaskStatus s;
  s.taskId = u"42";
  s.url = u"http://h/f.zip";
  s.savePath = u"/games/f.zip";
  s.status = TS_DOWNLOADING;
  s.totalSize = 5368709120LL;  // 5 GiB: a full 64-bit decimal
  s.totalDownload = 2684354560LL;
  s.percent = 50.0;
  s.speed = -1;
  s.speedP2s = 0;
  return s;
}

// Members stand in byte order of their names, so task_status comes before taskid because '_'
// (0x5F) is below 'i' (0x69). Sizes and speeds are quoted strings, percent and task_status bare
// numbers, and the text ends with a newline.
TEST(ReportJson, GoldenText) {
  EXPECT_EQ(BuildReportJson(Sample()),
            u"{\"percent\":50.0,\"save_path\":\"/games/f.zip\",\"speed\":\"-1\","
            u"\"speed_p2s\":\"0\",\"task_status\":3,\"taskid\":\"42\","
            u"\"total_download\":\"2684354560\",\"total_size\":\"5368709120\","
            u"\"url\":\"http://h/f.zip\"}\n");
}

// JSON has no number for NaN or infinity, so the member stays in its place with null as its value.
TEST(ReportJson, ProgressThatIsNotANumberStaysReadableJson) {
  DownTaskStatus s = Sample();
  s.percent = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(BuildReportJson(s).find(u"{\"percent\":null,"), std::u16string::npos);
  s.percent = std::numeric_limits<double>::infinity();
  EXPECT_NE(BuildReportJson(s).find(u"{\"percent\":null,"), std::u16string::npos);
}

TEST(ReportJson, SpeedsAreTheLow32BitsAsSigned) {
  DownTaskStatus s = Sample();
  // 2147483648 is 0x80000000, which reads as -2147483648 when signed; 4294967297 is 2^32 + 1, and
  // its low half is 1.
  s.speed = 2147483648LL;
  s.speedP2s = 4294967297LL;
  const std::u16string json = BuildReportJson(s);
  EXPECT_NE(json.find(u"\"speed\":\"-2147483648\""), std::u16string::npos);
  EXPECT_NE(json.find(u"\"speed_p2s\":\"1\""), std::u16string::npos);
}

TEST(ReportJson, EscapesControlsQuotesAndBackslashes) {
  DownTaskStatus s = Sample();
  s.taskId = u"a\"b\\c\n\t\x01";
  const std::u16string json = BuildReportJson(s);
  EXPECT_NE(json.find(u"\"taskid\":\"a\\\"b\\\\c\\n\\t\\u0001\""), std::u16string::npos)
      << platform::WideToUtf8(json);
  // Every short escape, the six-character form in upper-case hexadecimal, DEL left alone.
  s.taskId = u"\b\f\r\x1f\x1b\x7f";
  EXPECT_NE(BuildReportJson(s).find(u"\"taskid\":\"\\b\\f\\r\\u001F\\u001B\x7f\""),
            std::u16string::npos)
      << platform::WideToUtf8(BuildReportJson(s));
}

// The report as it was built through a Json::Value, member by member: the text written
// straight from the record must not differ from it by one byte.
std::string ReportThroughJsonValue(const DownTaskStatus& s) {
  // The cast to uint32_t keeps the value modulo 2^32 and the second cast reads those bits as
  // signed: 0x1'8000'0000 becomes 0x80000000 and then -2147483648.
  auto low32 = [](std::int64_t v) {
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  };
  // The order of the assignments below does not matter, since jsoncpp keeps an object's members
  // sorted by name.
  Json::Value object(Json::objectValue);
  // The strings are converted before they enter the object, so a character the code page lacks has
  // to be lost in the same way on both routes for the texts to match.
  object["taskid"] = ToAnsi(s.taskId);
  object["url"] = ToAnsi(s.url);
  object["save_path"] = ToAnsi(s.savePath);
  object["task_status"] = s.status;
  object["total_size"] = std::to_string(s.totalSize);
  object["total_download"] = std::to_string(s.totalDownload);
  object["percent"] = s.percent;
  object["speed"] = low32(s.speed);
  object["speed_p2s"] = low32(s.speedP2s);
  return WriteReportJson(object);
}

// Each case changes a fresh sample, so no change carries over to the next one. The expected text
// is compared twice: as bytes with BuildReportText, and widened by FromAnsi with BuildReportJson.
TEST(ReportJson, TextFromTheRecordEqualsTheJsonValueRoute) {
  struct Case {
    const char* name;
    std::function<void(DownTaskStatus&)> change;
  };
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double INF = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"sample", [](DownTaskStatus&) {}},
      {"empty record", [](DownTaskStatus& s) { s = DownTaskStatus{}; }},
      {"every control and escape",
       [](DownTaskStatus& s) {
         s.taskId.clear();
         // The loop starts at zero, so the task id begins with U+0000; a route that took it for a
         // terminator would lose the 31 characters after it.
         for (char16_t c = 0; c < 0x20; ++c) s.taskId.push_back(c);
         s.url = u"http://h/\"q\"\\back/\x7f";
       }},
      {"non-ASCII characters", [](DownTaskStatus& s) { s.savePath = u"/spiele/caf\u00e9/\u4e2d.zip"; }},
      {"a long path", [](DownTaskStatus& s) { s.savePath = std::u16string(3000, u'\u00e4'); }},
      {"NaN percent", [NaN](DownTaskStatus& s) { s.percent = NaN; }},
      {"infinite percent", [INF](DownTaskStatus& s) { s.percent = -INF; }},
      {"tiny percent", [](DownTaskStatus& s) { s.percent = 1.5e-7; }},
      {"percent just below 100", [](DownTaskStatus& s) { s.percent = 99.99999999999999; }},
      {"negative zero", [](DownTaskStatus& s) { s.percent = -0.0; }},
      {"sixteen-digit integer", [](DownTaskStatus& s) { s.percent = 1234567890123456.0; }},
      {"big and negative sizes",
       [](DownTaskStatus& s) {
         s.totalSize = std::numeric_limits<std::int64_t>::max();
         s.totalDownload = std::numeric_limits<std::int64_t>::min();
       }},
      {"speeds past 32 bits",
       [](DownTaskStatus& s) {
         s.speed = 0x1'8000'0000LL;
         s.speedP2s = -1;
       }},
      {"unknown status", [](DownTaskStatus& s) { s.status = -7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownTaskStatus s = Sample();
    c.change(s);
    const std::string expected = ReportThroughJsonValue(s);
    EXPECT_EQ(BuildReportText(s), expected);
    EXPECT_EQ(BuildReportJson(s), FromAnsi(expected));
  }
}

// The fields are read in the order they were packed, and EndOfData then shows that nothing follows
// them, so an added field fails here as well as a missing one.
TEST(ReportMessage, NameThenWideJson) {
  CIPCData message = BuildReportMessage(u"{}\n");
  IPC::CReader reader(message);
  const char* name = nullptr;
  const char16_t* text = nullptr;
  ASSERT_TRUE(reader.Read(name));
  ASSERT_TRUE(reader.Read(text));
  EXPECT_STREQ(name, "IPC_ProcessHost_OnQueryDownTaskResult");
  EXPECT_EQ(std::u16string(text), u"{}\n");
  EXPECT_TRUE(reader.EndOfData());
}

TEST(ReportMessage, AFailReasonIsTheNameThenTaskIdAndReason) {
  CIPCData message = BuildFailReasonMessage(u"42", u"HTTP 404 Not Found");
  IPC::CReader reader(message);
  const char* name = nullptr;
  const char16_t* taskId = nullptr;
  const char16_t* reason = nullptr;
  ASSERT_TRUE(reader.Read(name));
  ASSERT_TRUE(reader.Read(taskId));
  ASSERT_TRUE(reader.Read(reason));
  EXPECT_STREQ(name, "IPC_ProcessHost_OnDownTaskFailReason");
  EXPECT_EQ(std::u16string(taskId), u"42");
  EXPECT_EQ(std::u16string(reason), u"HTTP 404 Not Found");
  EXPECT_TRUE(reader.EndOfData());
}

}  // namespace
