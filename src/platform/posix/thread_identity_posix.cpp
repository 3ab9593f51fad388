/*
 * Reports the process id and looks up a thread's state through its directory under Linux's /proc.
 */
#include "platform/thread_identity.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

ThreadState QueryThreadState(DWORD threadId) {
  const std::string path = "/proc/self/task/" + std::to_string(threadId);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return ThreadState::ALIVE;
  // Only ENOENT shows that the thread is gone; other failures prove nothing.
  return errno == ENOENT ? ThreadState::GONE : ThreadState::UNKNOWN;
}

}  // namespace platform
