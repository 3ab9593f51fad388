#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/message_loop.h"
#include "platform/posix/event_state_posix.h"
#include "platform/posix/window_registry_posix.h"

namespace platform {

DWORD GetCurrentThreadId() {
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

BOOL GetMessage(MSG* msg) {
  auto queue = posix::CurrentThreadQueue();
  while (!queue->Take(msg, true)) {
    queue->WaitForWork({}, false);
    queue->ConsumeWake();
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, UINT removeFlags) {
  return posix::CurrentThreadQueue()->Take(msg, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  auto record = posix::FindWindowRecord(msg->hwnd);
  if (!record || record->ownerThread != GetCurrentThreadId()) return 0;
  return record->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto record = posix::FindWindowRecord(window);
  if (!record) return FALSE;
  auto queue = record->owner.lock();
  if (!queue) return FALSE;
  queue->Post(MSG{window, message, wParam, lParam});
  return TRUE;
}

void PostQuitMessage(int exitCode) { posix::CurrentThreadQueue()->PostQuit(exitCode); }

namespace {

// Keeps the calling thread's queue on the event's waiter list for the length of one wait.
class CQueueWaiterScope {
 public:
  CQueueWaiterScope(CEvent::State& state, const std::shared_ptr<posix::CThreadQueue>& queue)
      : state(state), queue(queue) {
    std::lock_guard lock(state.mutex);
    state.queueWaiters.push_back(queue);
  }
  ~CQueueWaiterScope() {
    std::lock_guard lock(state.mutex);
    auto& w = state.queueWaiters;
    w.erase(std::remove_if(w.begin(), w.end(),
                           [&](const std::weak_ptr<posix::CThreadQueue>& p) {
                             auto q = p.lock();
                             return !q || q == queue;
                           }),
            w.end());
  }

 private:
  CEvent::State& state;
  std::shared_ptr<posix::CThreadQueue> queue;
};

}  // namespace

DWORD MsgWaitForSingleObject(CEvent& event, DWORD timeoutMs) {
  auto queue = posix::CurrentThreadQueue();
  CEvent::State& state = event.GetState();
  CQueueWaiterScope scope(state, queue);
  const bool bounded = timeoutMs != INFINITE;
  const auto deadline = posix::Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
  for (;;) {
    if (state.TryTake()) return WAIT_OBJECT_0;
    if (queue->HasWork()) return WAIT_OBJECT_0 + 1;
    if (bounded && posix::Clock::now() >= deadline) return WAIT_TIMEOUT;
    queue->WaitForWork(deadline, bounded);
    queue->ConsumeWake();
  }
}

}  // namespace platform
