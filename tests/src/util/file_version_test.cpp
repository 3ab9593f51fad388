#include <gtest/gtest.h>

#include <string>

#include "pe_fixture.h"
#include "util/file_version.h"
#include "util_test_support.h"

namespace {

using namespace util_test;

struct VersionCase {
  const char* name;
  fixture::PeFixtureOptions options;
  std::u16string expected;
};

class GetFileVersionStringTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GetFileVersionStringTest, RendersFixedFileVersion) {
  CScratchFolder scratch;
  ASSERT_TRUE(fixture::WritePeFixture(scratch / "image.dll", GetParam().options));
  EXPECT_EQ(GetFileVersionString(Wide(scratch / "image.dll")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Images, GetFileVersionStringTest,
    ::testing::Values(
        VersionCase{"Pe32", {}, u"5.0.1234.7"},
        VersionCase{"FullSixteenBitParts", {.fileVersion = {65535, 1, 65535, 32768}},
                    u"65535.1.65535.32768"},
        VersionCase{"Pe32Plus", {.fileVersion = {1, 2, 3, 4}, .pe32Plus = true}, u"1.2.3.4"},
        VersionCase{"NoVersionResource", {.withVersionResource = false}, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetFileVersionString, MissingFileEmptyPathAndNonImageGiveEmptyText) {
  CScratchFolder scratch;
  WriteFile(scratch / "text.dll", "not an image at all");
  EXPECT_EQ(GetFileVersionString(Wide(scratch / "missing.dll")), u"");
  EXPECT_EQ(GetFileVersionString(u""), u"");
  EXPECT_EQ(GetFileVersionString(Wide(scratch / "text.dll")), u"");
}

}  // namespace
