/*
 * Lowers the soft descriptor limit to just above the highest open one, then plugs the gaps below
 * with copies that stay open.
 */
#include "ipc_peer_descriptors.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace ipc_test {
namespace {

int HighestOpenFd() {
  int highest = 2;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 1024;
  while (dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
  ::closedir(dir);
  return highest;
}

}  // namespace

bool LeaveDescriptorRoom(long room) {
  rlimit limit;
  ::getrlimit(RLIMIT_NOFILE, &limit);
  int highest = HighestOpenFd();
  // With highest 7 and room 2 the limit is 10, leaving 8 and 9.
  limit.rlim_cur = static_cast<rlim_t>(highest + 1 + room);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  // Holes below the highest descriptor are filled, so that exactly room are left.
  for (;;) {
    // dup takes the lowest free number, so one above highest means no gap is left.
    int fd = ::dup(0);
    if (fd < 0) break;
    if (fd > highest) {
      ::close(fd);
      break;
    }
  }
  return true;
}

}  // namespace ipc_test
