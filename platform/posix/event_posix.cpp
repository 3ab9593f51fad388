#include <algorithm>
#include <chrono>

#include "platform/posix/event_state_posix.h"

namespace platform {

CEvent::CEvent(bool manualReset, bool initialState) : state(std::make_shared<State>()) {
  state->manualReset = manualReset;
  state->signaled = initialState;
}

CEvent::~CEvent() = default;

void CEvent::Set() {
  std::vector<std::shared_ptr<posix::CThreadQueue>> wake;
  {
    std::lock_guard lock(state->mutex);
    state->signaled = true;
    for (auto& w : state->queueWaiters) {
      if (auto q = w.lock()) wake.push_back(std::move(q));
    }
  }
  state->cv.notify_all();
  // Outside the event's lock: the queue's lock is never taken while holding it.
  for (auto& q : wake) q->Wake();
}

void CEvent::Reset() {
  std::lock_guard lock(state->mutex);
  state->signaled = false;
}

DWORD CEvent::Wait(DWORD timeoutMs) {
  std::unique_lock lock(state->mutex);
  auto ready = [&] { return state->signaled; };
  if (timeoutMs == INFINITE) {
    state->cv.wait(lock, ready);
  } else if (!state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return WAIT_TIMEOUT;
  }
  if (!state->manualReset) state->signaled = false;
  return WAIT_OBJECT_0;
}

}  // namespace platform
