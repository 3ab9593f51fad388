#include "platform/thread_identity.h"

#include <cerrno>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

ThreadState QueryThreadState(DWORD threadId) {
  const std::string path = "/proc/self/task/" + std::to_string(threadId);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? ThreadState::GONE : ThreadState::UNKNOWN;
  }
  // A thread that has exited but not yet been released is listed as a zombie (Z) or dead (X).
  std::ifstream stat(path + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return ThreadState::GONE;
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return ThreadState::UNKNOWN;
  const char state = line[nameEnd + 2];
  return (state == 'Z' || state == 'X') ? ThreadState::GONE : ThreadState::ALIVE;
}

}  // namespace platform
