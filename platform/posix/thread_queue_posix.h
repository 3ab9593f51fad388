// The message queue of one thread, shared by the message-loop, window and event backends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/types.h"

namespace platform::posix {

using Clock = std::chrono::steady_clock;

class CThreadQueue {
 public:
  explicit CThreadQueue(DWORD threadId) : threadId(threadId) {}

  // Any thread.
  void Post(const MSG& msg);
  // Wakes a waiter without queuing anything (an event was set).
  void Wake();

  // Owner thread.
  void PostQuit(int exitCode);
  bool Take(MSG* msg, bool remove);  // false when nothing is ready now
  void WaitForWork(Clock::time_point deadline, bool useDeadline);
  bool HasWork();                    // posted, quit or a due timer
  bool ConsumeWake();

  void SetTimer(HWND window, UINT_PTR id, std::chrono::milliseconds period);
  bool KillTimer(HWND window, UINT_PTR id);
  void KillTimers(HWND window);

  const DWORD threadId;

 private:
  struct TimerKey {
    HWND window;
    UINT_PTR id;
    bool operator<(const TimerKey& o) const {
      return window != o.window ? window < o.window : id < o.id;
    }
  };
  struct Timer {
    std::chrono::milliseconds period;
    Clock::time_point due;
    std::uint64_t seq;
  };
  using Deadline = std::pair<Clock::time_point, std::uint64_t>;

  bool HasWorkLocked(Clock::time_point now) const;
  bool TakeTimerLocked(MSG* msg, bool remove, Clock::time_point now);
  void Reschedule(std::map<TimerKey, Timer>::iterator it, Clock::time_point now);

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> posted;
  bool quitPending = false;
  int quitCode = 0;
  bool wakePending = false;
  std::uint64_t nextSeq = 1;
  std::map<TimerKey, Timer> timers;
  // The deadline heap: ordered by due time, then by order of arming.
  std::map<Deadline, TimerKey> deadlines;
};

// The calling thread's queue, made on first use; lives as long as the thread or its last user.
std::shared_ptr<CThreadQueue> CurrentThreadQueue();

}  // namespace platform::posix
