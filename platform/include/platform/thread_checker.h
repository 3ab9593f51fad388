// Catches calls from the wrong thread on objects that take no lock because one thread owns them.
// The checker binds to the first thread that checks and stays bound until DetachFromThread (for
// an object built on one thread and then handed to its owner). Debug builds only: in a release
// build CThreadChecker is empty and every check passes.
//
//   platform::CThreadChecker threadChecker;                 // a member of the owned object
//   NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);      // first line of each entry point
//
// Any thread may check; the binding itself is locked.
#pragma once

#include <cassert>
#include <mutex>
#include <thread>

namespace platform {

// The checking kind, used by CThreadChecker in debug builds.
class CThreadCheckerImpl {
 public:
  // True on the bound thread, and on any thread while unbound (which binds it).
  bool CalledOnValidThread() const {
    std::lock_guard lock(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (owner == std::thread::id()) owner = self;
    return owner == self;
  }

  // The next thread to check becomes the owner.
  void DetachFromThread() {
    std::lock_guard lock(mutex);
    owner = std::thread::id();
  }

 private:
  mutable std::mutex mutex;
  mutable std::thread::id owner;
};

// The release kind: no state, no checks.
class CThreadCheckerDoNothing {
 public:
  bool CalledOnValidThread() const { return true; }
  void DetachFromThread() {}
};

#ifdef NDEBUG
using CThreadChecker = CThreadCheckerDoNothing;
#else
using CThreadChecker = CThreadCheckerImpl;
#endif

}  // namespace platform

#define NUVO_ASSERT_CALLED_ON_VALID_THREAD(checker) assert((checker).CalledOnValidThread())
