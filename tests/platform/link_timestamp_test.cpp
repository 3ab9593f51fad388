// Link time stamps of a library file and of the same library once loaded.
#include <gtest/gtest.h>

#include <filesystem>

#include "pe_fixture.h"
#include "platform/dynamic_library.h"
#include "platform/link_timestamp.h"
#include "test_folder.h"

namespace {

using fixture::U16;

TEST(LinkTimeStampTest, ALoadedLibraryGivesTheStampOfItsFile) {
  const auto path = std::filesystem::absolute(PLATFORM_TEST_LIBRARY);
  const std::u16string name = U16(path.filename());
  DWORD fromFile = 0;
  ASSERT_TRUE(platform::ReadLinkTimeStamp(U16(path), fromFile));
  EXPECT_NE(fromFile, 0u);
  DWORD loaded = 0;
  EXPECT_FALSE(platform::GetLoadedLibraryLinkTimeStamp(name, loaded)) << "not loaded yet";

  platform::HMODULE module = platform::LoadLibraryEx(U16(path), 0);
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  ASSERT_TRUE(platform::GetLoadedLibraryLinkTimeStamp(name, loaded));
  EXPECT_EQ(loaded, fromFile);
  // The file name compares exactly: neither another case nor the full path is that name.
  std::u16string upper = name;
  for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  EXPECT_FALSE(platform::GetLoadedLibraryLinkTimeStamp(upper, loaded));
  EXPECT_FALSE(platform::GetLoadedLibraryLinkTimeStamp(U16(path), loaded));
  EXPECT_TRUE(platform::FreeLibrary(module));
  EXPECT_FALSE(platform::GetLoadedLibraryLinkTimeStamp(name, loaded)) << "unloaded";
}

TEST(LinkTimeStampTest, APeFileGivesItsHeaderStampAndOtherFilesNone) {
  fixture::CTestFolder folder;
  ASSERT_TRUE(fixture::WritePeFixture(folder / "image.dll"));
  DWORD stamp = 0;
  ASSERT_TRUE(platform::ReadLinkTimeStamp(U16(folder / "image.dll"), stamp));
  EXPECT_EQ(stamp, 0x5F000000u);
  fixture::WriteText(folder / "cut.dll", "MZ");
  fixture::WriteText(folder / "text.dll", "hello");
  for (const char* file : {"cut.dll", "text.dll", "missing.dll"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(platform::ReadLinkTimeStamp(U16(folder / file), stamp));
  }
  EXPECT_FALSE(platform::ReadLinkTimeStamp(U16(folder.Path()), stamp));
}

}  // namespace
