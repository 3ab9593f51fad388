// Modules of one process share one record per thread through the process-wide manager.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/message_loop.h"
#include "platform/thread_identity.h"
#include "sigcheck/error_object_manager.h"
#include "sigcheck/kv_err_obj.h"

extern "C" {
ErrorRecord* ErrorModule_a_Record();
ErrorRecord* ErrorModule_b_Record();
void* ErrorModule_a_Manager();
void* ErrorModule_b_Manager();
void ErrorModule_a_Report(std::uint32_t code);
}

namespace {

// Runs fn on a new thread and returns once the system no longer lists that thread: a joined
// thread may linger for a moment while the kernel finishes its exit.
template <typename F>
void RunThreadToEnd(F fn) {
  DWORD id = 0;
  std::thread([&] {
    id = platform::GetCurrentThreadId();
    fn();
  }).join();
  for (int i = 0; i < 2000 && platform::QueryThreadState(id) != platform::ThreadState::GONE; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(ErrorModules, ShareOneManagerAndOneRecordPerThread) {
  ASSERT_NE(ModuleErrorObjectManager(), nullptr);
  EXPECT_EQ(ErrorModule_a_Manager(), static_cast<void*>(ModuleErrorObjectManager()));
  EXPECT_EQ(ErrorModule_b_Manager(), static_cast<void*>(ModuleErrorObjectManager()));
  EXPECT_EQ(ModuleErrorObjectManager()->referenceCount.load(), 3);

  ErrorRecord* mine = GetThreadErrorRecord();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(ErrorModule_a_Record(), mine);
  EXPECT_EQ(ErrorModule_b_Record(), mine);

  // A report made in module a is what this module reads.
  ErrorModule_a_Report(41);
  EXPECT_EQ(mine->code, 41u);
  EXPECT_EQ(std::u16string(mine->message), u"from a module 41");
  EXPECT_EQ(std::u16string(mine->sourceFile), u"error_module.cpp");

  ErrorRecord* other = nullptr;
  ErrorRecord* otherInB = nullptr;
  std::thread([&] {
    other = GetThreadErrorRecord();
    otherInB = ErrorModule_b_Record();
  }).join();
  EXPECT_NE(other, mine);
  EXPECT_EQ(other, otherInB);
}

TEST(ErrorModules, RecordOfAnEndedThreadIsFreedByTheNextNewThread) {
  ErrorObjectManager* manager = ModuleErrorObjectManager();
  ASSERT_NE(manager, nullptr);
  GetThreadErrorRecord();
  // Earlier threads' records go with the first sweep.
  RunThreadToEnd([] { GetThreadErrorRecord(); });
  const std::uint32_t before = CountThreadErrorRecords(manager);
  RunThreadToEnd([] { ReportAppError(u"t", 1, 1, u"first"); });
  EXPECT_EQ(CountThreadErrorRecords(manager), before);  // its own replaced the one before it
  RunThreadToEnd([] { ReportAppError(u"t", 2, 2, u"second"); });
  EXPECT_EQ(CountThreadErrorRecords(manager), before);
  // A live thread's record stays.
  std::mutex lock;
  std::condition_variable changed;
  bool ready = false;
  bool done = false;
  std::thread live([&] {
    GetThreadErrorRecord();
    std::unique_lock<std::mutex> guard(lock);
    ready = true;
    changed.notify_all();
    changed.wait(guard, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return ready; });
  }
  RunThreadToEnd([] { GetThreadErrorRecord(); });
  EXPECT_EQ(CountThreadErrorRecords(manager), before + 1);
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
  }
  changed.notify_all();
  live.join();
}

}  // namespace
