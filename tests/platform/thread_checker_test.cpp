// The thread checker's binding: the first thread to check owns the object, others are refused
// until the checker is detached, and the release kind refuses nobody.
#include "platform/thread_checker.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

template <typename Checker>
bool CheckOnOtherThread(const Checker& checker) {
  bool valid = false;
  std::thread([&] { valid = checker.CalledOnValidThread(); }).join();
  return valid;
}

TEST(ThreadChecker, TheFirstThreadToCheckOwnsItUntilDetached) {
  platform::CThreadCheckerImpl checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_FALSE(CheckOnOtherThread(checker));

  checker.DetachFromThread();
  EXPECT_TRUE(CheckOnOtherThread(checker));  // binds the other thread
  EXPECT_FALSE(checker.CalledOnValidThread());
}

TEST(ThreadChecker, AnObjectBuiltOnOneThreadBelongsToTheThreadThatUsesIt) {
  platform::CThreadCheckerImpl checker;  // built here, never checked here
  EXPECT_TRUE(CheckOnOtherThread(checker));
  EXPECT_FALSE(checker.CalledOnValidThread());
}

TEST(ThreadChecker, TheReleaseKindAcceptsEveryThread) {
  platform::CThreadCheckerDoNothing checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_TRUE(CheckOnOtherThread(checker));
}

}  // namespace
