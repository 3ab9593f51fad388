// The report in a single-byte code page: the process's code page is fixed at first use, so this
// suite has its own executable that sets the locale before anything converts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "download/task_report.h"
#include "platform/code_page.h"

namespace {

TEST(ReportCodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  ASSERT_EQ(platform::AnsiCodePageName(), "ISO-8859-1");
  DownTaskStatus s;
  s.taskId = u"t";
  s.savePath = u"/games/caf\u00e9/\u4e2d.zip";
  const std::u16string json = BuildReportJson(s);
  // é is a byte of the code page and comes back; 中 is not and becomes the default character.
  EXPECT_NE(json.find(u"\"save_path\":\"/games/caf\u00e9/?.zip\""), std::u16string::npos);
  // The byte above 127 travels unescaped.
  EXPECT_EQ(json.find(u"\\u00"), std::u16string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("LC_ALL", "en_US.ISO-8859-1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
