// The report under a decimal-comma locale: the module check hands the C library the user's
// locale, and the report must still be JSON. The locale is compiled here into a folder of the
// test's own, so the test does not depend on what the machine has installed.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "download/task_report.h"
#include "platform/code_page.h"

namespace fs = std::filesystem;

namespace {

class DecimalCommaLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) return;
    char name[] = "/tmp/nuvo-locale-XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    folder = name;
    const std::string command = "localedef -c -i de_DE -f UTF-8 '" +
                                (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    if (!folder.empty()) fs::remove_all(folder);
  }

  void SetUp() override {
    if (folder.empty()) GTEST_SKIP() << "localedef is not installed (Debian package locales)";
    ASSERT_TRUE(fs::exists(folder / "de_DE.UTF-8")) << "localedef made no de_DE locale";
    ::setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 4.5);
    ASSERT_STREQ(probe, "4,5") << "the locale does not write a decimal comma";
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
  }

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
