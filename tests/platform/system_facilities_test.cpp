#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/perf_counter.h"
#include "platform/thread_affinity.h"
#include "test_system.h"

namespace {

TEST(SystemFacilitiesTest, ComStartUpSucceeds) {
  EXPECT_EQ(platform::CoInitialize(), 0);
  EXPECT_TRUE(platform::InitCommonControlsEx(8, 0xFF));
  platform::CoUninitialize();
}

TEST(SystemFacilitiesTest, PerformanceCounterIsMonotonic) {
  EXPECT_GT(platform::QueryPerformanceFrequency(), 0);
  // The POSIX counter counts nanoseconds; Windows' frequency is the system's.
  if (!test_support::ON_WINDOWS) EXPECT_EQ(platform::QueryPerformanceFrequency(), 1000000000);
  const auto first = platform::QueryPerformanceCounter();
  const auto second = platform::QueryPerformanceCounter();
  EXPECT_NE(first, 0);
  EXPECT_GE(second, first);
}

TEST(SystemFacilitiesTest, AffinityReturnsThePreviousMask) {
  const std::uint64_t original = platform::SetCurrentThreadAffinityMask(1);
  if (original == 0) GTEST_SKIP() << "processor 0 is not available to this process";
  EXPECT_EQ(platform::SetCurrentThreadAffinityMask(original), 1u);
  EXPECT_EQ(platform::SetCurrentThreadAffinityMask(0), 0u);
  EXPECT_EQ(platform::SetCurrentThreadAffinityMask(original), original);
}

}  // namespace
