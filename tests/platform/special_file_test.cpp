// FIFOs and devices where a library is expected: refused at once, never waited on. POSIX only:
// Windows has neither in a folder (its device names are in dynamic_library_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fifo_guard.h"
#include "platform/dynamic_library.h"
#include "platform/last_error.h"
#include "platform/verified_image.h"
#include "test_folder.h"

namespace {

using fixture::U16;

TEST(SpecialFileTest, LoadsAndVerifiedImagesRefuseFifosAndDevicesAtOnce) {
  fixture::CTestFolder folder;
  fixture::CFifoGuard fifo(folder / "fifo.so");
  ASSERT_TRUE(fifo.Made());
  const auto device = folder / "device.so";
  std::filesystem::create_symlink("/dev/zero", device);
  for (const auto& path : {folder / "fifo.so", device}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(platform::LoadLibraryEx(U16(path), 0), nullptr);
    EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
    const std::string error = platform::GetLastLoadError();
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_EQ(platform::CVerifiedImage::Open(U16(path), false), nullptr);
    EXPECT_NE(platform::GetLastImageError().find("not a regular file"), std::string::npos)
        << platform::GetLastImageError();
  }
  EXPECT_FALSE(fifo.HadToRelease()) << "a load or open blocked on the FIFO";
}

}  // namespace
