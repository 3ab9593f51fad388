/*
 * Pins the exact text of the status report, from the formatting of one real number to the complete
 * JSON and the IPC message around it. Most JSON tests start from Sample and change only the fields
 * they examine.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>

#include "download/report_json_writer.h"
#include "download/task_report.h"
#include "platform/code_page.h"

namespace {

// A run of trailing zeros shrinks to one: 12.5 at 16 significant digits is 12.50000000000000 and
// becomes 12.50, while 50 becomes 50.0.
TEST(ReportPercent, TrailingZerosAreCutToOne) {
  const std::pair<double, const char*> table[] = {
      {50.0, "50.0"},
      {12.5, "12.50"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {33.333335876464844, "33.33333587646484"},
      {1e20, "1.000000000000000e+20"},  // exponent form is left alone
      {-2.5, "-2.50"},
  };
  for (const auto& [value, text] : table) EXPECT_EQ(FormatReportReal(value), text) << value;
}

// GoldenText spells out every value set here, so a change to one must be made there too.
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

// Both totals and both speeds are expected as JSON strings, percent and task_status as bare
// numbers, with a line feed after the object.
TEST(ReportJson, GoldenText) {
  EXPECT_EQ(BuildReportJson(Sample()),
            u"{\"percent\":50.0,\"save_path\":\"/games/f.zip\",\"speed\":\"-1\","
            u"\"speed_p2s\":\"0\",\"task_status\":3,\"taskid\":\"42\","
            u"\"total_download\":\"2684354560\",\"total_size\":\"5368709120\","
            u"\"url\":\"http://h/f.zip\"}\n");
}

// JSON has no literal for NaN or infinity, so null must stand in for them.
TEST(ReportJson, ProgressThatIsNotANumberStaysReadableJson) {
  DownTaskStatus s = Sample();
  s.percent = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(BuildReportJson(s).find(u"{\"percent\":null,"), std::u16string::npos);
  s.percent = std::numeric_limits<double>::infinity();
  EXPECT_NE(BuildReportJson(s).find(u"{\"percent\":null,"), std::u16string::npos);
}

// 2147483648 is 0x80000000, which reads as -2147483648 in signed 32 bits; 4294967297 is 2^32 + 1,
// whose low half is 1.
TEST(ReportJson, SpeedsAreTheLow32BitsAsSigned) {
  DownTaskStatus s = Sample();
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
}

// The name is 8-bit text and the JSON is UTF-16, so the items must be read in this order and with
// these types. EndOfData shows that no third item follows.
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

}  // namespace
