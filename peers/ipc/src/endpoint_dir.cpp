#include "endpoint_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ipc_detail {
namespace {

std::string DirPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value is ignored: it would name a different folder in each working
  // directory.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/nuvo-ipc";
  return "/tmp/nuvo-ipc-" + std::to_string(::geteuid());
}

bool IsPrivate(const std::string& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

}  // namespace

bool GetEndpointDir(bool create, std::string& dir) {
  std::string path = DirPath();
  if (create) {
    if (::mkdir(path.c_str(), 0700) == 0) {
      ::chmod(path.c_str(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (!IsPrivate(path)) return false;
  dir = std::move(path);
  return true;
}

std::string SocketPath(const std::string& dir, unsigned int id) {
  return dir + "/" + std::to_string(id) + ".sock";
}

std::string LockPath(const std::string& dir, unsigned int id) {
  return dir + "/" + std::to_string(id) + ".lock";
}

}  // namespace ipc_detail
