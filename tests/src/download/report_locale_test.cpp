// The report under a decimal-comma locale: the module check hands the C library the user's
// locale, and the report must still be JSON. On POSIX the locale is compiled here into a folder
// of the test's own, so the test does not depend on what the machine has installed; Windows'
// C runtime carries its locales with it.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "download/task_report.h"
#include "environment_override.h"
#include "platform/code_page.h"
#include "temp_folder.h"
#include "test_system.h"

namespace fs = std::filesystem;

namespace {

const char* const DECIMAL_COMMA_LOCALE =
    test_support::ON_WINDOWS ? "German_Germany.1252" : "de_DE.UTF-8";

class DecimalCommaLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test_support::ON_WINDOWS) return;
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) return;
    temp = std::make_unique<test_support::CTempFolder>("nuvo-locale-");
    folder = temp->Path();
    const std::string command = "localedef -c -i de_DE -f UTF-8 '" +
                                (folder / DECIMAL_COMMA_LOCALE).string() + "' >/dev/null 2>&1";
    std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    temp.reset();
  }

  void SetUp() override {
    if (!test_support::ON_WINDOWS) {
      if (folder.empty()) GTEST_SKIP() << "localedef is not installed (Debian package locales)";
      ASSERT_TRUE(fs::exists(folder / DECIMAL_COMMA_LOCALE)) << "localedef made no de_DE locale";
      test_support::SetEnvironment("LOCPATH", folder.string());
    }
    ASSERT_NE(std::setlocale(LC_ALL, DECIMAL_COMMA_LOCALE), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 4.5);
    ASSERT_STREQ(probe, "4,5") << "the locale does not write a decimal comma";
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    if (!test_support::ON_WINDOWS) test_support::UnsetEnvironment("LOCPATH");
  }

  static inline std::unique_ptr<test_support::CTempFolder> temp;
  static inline fs::path folder;
};

TEST_F(DecimalCommaLocale, TheReportStaysJsonWithADecimalPoint) {
  DownTaskStatus s;
  s.taskId = u"t";
  s.status = TS_DOWNLOADING;
  s.totalSize = 1234567;
  s.percent = 4.1875;
  const std::string json = platform::WideToUtf8(BuildReportJson(s));
  EXPECT_EQ(json.rfind("{\"percent\":4.18750,", 0), 0u) << json;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &root, &errors)) << errors;
  EXPECT_EQ(root["total_size"].asString(), "1234567");
}

}  // namespace

// glibc keeps the LOCPATH it parsed for the rest of the process (a one-time allocation in
// setlocale); LeakSanitizer would report it after every run of this suite.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
