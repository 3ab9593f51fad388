// The report in a single-byte Western code page: the process's code page is fixed at first use,
// so this suite has its own executable that sets the locale before anything converts. On Windows
// the code page is the system's (GetACP) and the locale environment changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "download/task_report.h"
#include "environment_override.h"
#include "platform/code_page.h"
#include "test_system.h"

namespace {

// The Western code page this suite expects: the one main() asks for on POSIX, Windows' 1252
// (Wine's default) there.
const std::string WESTERN_CODE_PAGE = test_support::ON_WINDOWS ? "CP1252" : "ISO-8859-1";

TEST(ReportCodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  const std::string codePage = platform::AnsiCodePageName();
  if (test_support::ON_WINDOWS && codePage != WESTERN_CODE_PAGE) {
    GTEST_SKIP() << "the system code page is " << codePage
                 << ", which no process can change; the case needs 1252";
  }
  ASSERT_EQ(codePage, WESTERN_CODE_PAGE);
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
  test_support::SetEnvironment("LC_ALL", "en_US.ISO-8859-1");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
