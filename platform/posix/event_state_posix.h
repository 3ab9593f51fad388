// Inside of CEvent, shared with the message-loop wait.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "platform/posix/thread_queue_posix.h"

namespace platform {

struct CEvent::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool manualReset = false;
  bool signaled = false;
  // Threads waiting in MsgWaitForSingleObject on this event.
  std::vector<std::weak_ptr<posix::CThreadQueue>> queueWaiters;

  // Consumes the signal of an auto-reset event.
  bool TryTake() {
    std::lock_guard lock(mutex);
    if (!signaled) return false;
    if (!manualReset) signaled = false;
    return true;
  }
};

}  // namespace platform
