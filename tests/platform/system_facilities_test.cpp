/*
 * Checks the contracts of small system services that the platform layer offers alike on Windows
 * and POSIX. Each test stands alone and gives back what it took, such as the affinity mask, heap
 * block, mutex handles or slot. Where a rule depends on which thread calls, a second thread stores
 * its outcome in a captured local and is joined before the test reads it; the thread state test
 * instead polls before joining.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/com.h"
#include "platform/message_loop.h"
#include "platform/perf_counter.h"
#include "platform/process_heap.h"
#include "platform/process_mutex.h"
#include "platform/thread_affinity.h"
#include "platform/thread_identity.h"
#include "platform/thread_local_slot.h"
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
  if (!test_support::ON_WINDOWS) {
    EXPECT_EQ(platform::QueryPerformanceFrequency(), 1000000000);
  }
  const auto first = platform::QueryPerformanceCounter();
  const auto second = platform::QueryPerformanceCounter();
  EXPECT_NE(first, 0);
  // Not strictly greater: two reads in a row may fall within the same tick.
  EXPECT_GE(second, first);
}

TEST(SystemFacilitiesTest, AffinityReturnsThePreviousMask) {
  // Mask 1 is processor 0 alone. The call returns the mask it replaced, or 0 on failure.
  const std::uint64_t original = platform::SetCurrentThreadAffinityMask(1);
  if (original == 0) GTEST_SKIP() << "processor 0 is not available to this process";
  EXPECT_EQ(platform::SetCurrentThreadAffinityMask(original), 1u);
  EXPECT_EQ(platform::SetCurrentThreadAffinityMask(0), 0u);
  // Getting original back shows that the refused empty mask above changed nothing.
  EXPECT_EQ(platform::SetCurrentThreadAffinityMask(original), original);
}

TEST(SystemFacilitiesTest, ProcessHeapBlocksAreZeroedFoundAndFreedOnce) {
  auto* block = static_cast<unsigned char*>(platform::ProcessHeapAlloc(64));
  ASSERT_NE(block, nullptr);
  bool zeroed = true;
  for (int i = 0; i < 64; ++i) zeroed = zeroed && block[i] == 0;
  EXPECT_TRUE(zeroed);
  bool found = false;
  platform::ProcessHeapWalk([&](void* visited, std::size_t size) {
    // Returning false ends the walk at the match; if it went on, the next block would reset found.
    // The size may exceed the 64 bytes asked for.
    found = visited == block && size >= 64;
    return !found;
  });
  EXPECT_TRUE(found);
  int onTheStack = 0;
  EXPECT_FALSE(platform::ProcessHeapFree(&onTheStack)) << "a pointer that is no block";
  EXPECT_TRUE(platform::ProcessHeapFree(nullptr));
  EXPECT_TRUE(platform::ProcessHeapFree(block));
}

TEST(SystemFacilitiesTest, ProcessMutexIsOneMutexPerNameOwnedRecursivelyByOneThread) {
  bool existed = true;
  platform::HPROCESSMUTEX first = platform::CreateProcessMutex(u"nuvo-test mutex", true, &existed);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(existed);
  platform::HPROCESSMUTEX second = platform::CreateProcessMutex(u"nuvo-test mutex", true, &existed);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(existed);

  // Creating first gave one level; creating second gave none, although it asked for ownership,
  // because the mutex existed. This wait makes two, so two releases succeed, through either
  // handle, and the third fails.
  platform::WaitProcessMutex(second);  // owned already: one level more
  bool releasedByOther = true;
  std::thread([&] { releasedByOther = platform::ReleaseProcessMutex(first); }).join();
  EXPECT_FALSE(releasedByOther);
  EXPECT_TRUE(platform::ReleaseProcessMutex(first));
  EXPECT_TRUE(platform::ReleaseProcessMutex(second));
  EXPECT_FALSE(platform::ReleaseProcessMutex(first)) << "no level of ownership is left";

  // Free now: another thread takes it through the other handle.
  bool takenByOther = false;
  std::thread([&] {
    platform::WaitProcessMutex(second);
    // Release succeeds only for the owning thread, so true proves that the wait took the mutex.
    takenByOther = platform::ReleaseProcessMutex(second);
  }).join();
  EXPECT_TRUE(takenByOther);
  platform::CloseProcessMutex(second);
  platform::CloseProcessMutex(first);
  platform::HPROCESSMUTEX again = platform::CreateProcessMutex(u"nuvo-test mutex", false, &existed);
  EXPECT_FALSE(existed) << "the mutex goes with its last handle";
  platform::CloseProcessMutex(again);
}

TEST(SystemFacilitiesTest, ThreadStateTellsRunningFromEndedThreads) {
  EXPECT_EQ(platform::QueryThreadState(platform::GetCurrentThreadId()), platform::ThreadState::ALIVE);
  EXPECT_EQ(platform::QueryThreadState(0xFFFFFFF0u), platform::ThreadState::GONE);
  // Ended but not yet joined: the thread object may live on, the thread does not.
  std::atomic<DWORD> id{0};
  // The thread publishes its id and ends; 0 means it has not been stored yet.
  std::thread ended([&] { id = platform::GetCurrentThreadId(); });
  while (id == 0) std::this_thread::yield();
  platform::ThreadState state = platform::ThreadState::ALIVE;
  // The thread may still be winding down after storing its id, so its state is polled, for at
  // least ten seconds (2000 times 5 ms) before failing.
  for (int i = 0; i < 2000 && state != platform::ThreadState::GONE; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state = platform::QueryThreadState(id);
  }
  EXPECT_EQ(state, platform::ThreadState::GONE);
  // Joined only now, so that the loop above sees a thread that has ended but is unjoined.
  ended.join();
}

TEST(SystemFacilitiesTest, ThreadLocalSlotsHoldOneValuePerThread) {
  const DWORD slot = platform::TlsAlloc();
  ASSERT_NE(slot, platform::TLS_OUT_OF_INDEXES);
  int mine = 1;
  int theirs = 2;
  EXPECT_EQ(platform::TlsGetValue(slot), nullptr);
  ASSERT_TRUE(platform::TlsSetValue(slot, &mine));
  // Starts non-null, so the null expected below must come from the other thread's read.
  void* seenByOther = &mine;
  std::thread([&] {
    seenByOther = platform::TlsGetValue(slot);
    platform::TlsSetValue(slot, &theirs);
  }).join();
  EXPECT_EQ(seenByOther, nullptr);
  // The other thread's store of &theirs went to its own copy of the slot and left this one alone.
  EXPECT_EQ(platform::TlsGetValue(slot), &mine);
  EXPECT_TRUE(platform::TlsFree(slot));
  EXPECT_EQ(platform::TlsGetValue(platform::TLS_OUT_OF_INDEXES), nullptr);
}

}  // namespace
