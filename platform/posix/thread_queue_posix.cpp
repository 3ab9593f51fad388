#include "platform/posix/thread_queue_posix.h"

#include "platform/message_loop.h"

namespace platform::posix {

void CThreadQueue::Post(const MSG& msg) {
  {
    std::lock_guard lock(mutex);
    posted.push_back(msg);
  }
  cv.notify_all();
}

void CThreadQueue::Wake() {
  {
    std::lock_guard lock(mutex);
    wakePending = true;
  }
  cv.notify_all();
}

void CThreadQueue::PostQuit(int exitCode) {
  std::lock_guard lock(mutex);
  quitPending = true;
  quitCode = exitCode;
}

bool CThreadQueue::HasWorkLocked(Clock::time_point now) const {
  if (!posted.empty() || quitPending) return true;
  return !deadlines.empty() && deadlines.begin()->first.first <= now;
}

bool CThreadQueue::HasWork() {
  std::lock_guard lock(mutex);
  return HasWorkLocked(Clock::now());
}

bool CThreadQueue::ConsumeWake() {
  std::lock_guard lock(mutex);
  bool was = wakePending;
  wakePending = false;
  return was;
}

void CThreadQueue::Reschedule(std::map<TimerKey, Timer>::iterator it, Clock::time_point now) {
  Timer& t = it->second;
  deadlines.erase({t.due, t.seq});
  // However late the loop is, a timer yields one WM_TIMER and then counts on from now.
  t.due += t.period;
  if (t.due <= now) t.due = now + t.period;
  deadlines.emplace(Deadline{t.due, t.seq}, it->first);
}

bool CThreadQueue::TakeTimerLocked(MSG* msg, bool remove, Clock::time_point now) {
  if (deadlines.empty() || deadlines.begin()->first.first > now) return false;
  TimerKey key = deadlines.begin()->second;
  *msg = MSG{key.window, WM_TIMER, key.id, 0};
  if (remove) Reschedule(timers.find(key), now);
  return true;
}

bool CThreadQueue::Take(MSG* msg, bool remove) {
  std::lock_guard lock(mutex);
  if (!posted.empty()) {
    *msg = posted.front();
    if (remove) posted.pop_front();
    return true;
  }
  if (quitPending) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(quitCode)), 0};
    if (remove) quitPending = false;
    return true;
  }
  return TakeTimerLocked(msg, remove, Clock::now());
}

void CThreadQueue::WaitForWork(Clock::time_point deadline, bool useDeadline) {
  std::unique_lock lock(mutex);
  for (;;) {
    Clock::time_point now = Clock::now();
    if (HasWorkLocked(now) || wakePending) return;
    if (useDeadline && now >= deadline) return;
    Clock::time_point until = Clock::time_point::max();
    if (!deadlines.empty()) until = deadlines.begin()->first.first;
    if (useDeadline && deadline < until) until = deadline;
    if (until == Clock::time_point::max()) {
      cv.wait(lock);
    } else {
      cv.wait_until(lock, until);
    }
  }
}

void CThreadQueue::SetTimer(HWND window, UINT_PTR id, std::chrono::milliseconds period) {
  std::lock_guard lock(mutex);
  if (period.count() <= 0) period = std::chrono::milliseconds(10);  // the system's minimum
  TimerKey key{window, id};
  auto it = timers.find(key);
  if (it != timers.end()) {
    deadlines.erase({it->second.due, it->second.seq});
    timers.erase(it);
  }
  Timer t{period, Clock::now() + period, nextSeq++};
  timers.emplace(key, t);
  deadlines.emplace(Deadline{t.due, t.seq}, key);
}

bool CThreadQueue::KillTimer(HWND window, UINT_PTR id) {
  std::lock_guard lock(mutex);
  auto it = timers.find(TimerKey{window, id});
  if (it == timers.end()) return false;
  deadlines.erase({it->second.due, it->second.seq});
  timers.erase(it);
  return true;
}

void CThreadQueue::KillTimers(HWND window) {
  std::lock_guard lock(mutex);
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->first.window == window) {
      deadlines.erase({it->second.due, it->second.seq});
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<CThreadQueue> CurrentThreadQueue() {
  thread_local std::shared_ptr<CThreadQueue> queue =
      std::make_shared<CThreadQueue>(platform::GetCurrentThreadId());
  return queue;
}

}  // namespace platform::posix
