/*
 * Picks the endpoint folder, checks it and builds the socket and lock paths inside it.
 * GetEndpointDir can create the folder, but a new one and an existing one go through the same
 * checks before the path is handed out. MakeSocketAddress runs the length check itself, so an
 * address is filled in only from a path that fits.
 */
#include "endpoint_dir.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errno_text.h"
#include "failure.h"

namespace ipc_detail {
namespace {

// An empty or relative XDG_RUNTIME_DIR is passed over, since a relative path would depend on the
// working directory. /tmp is shared between users, so the fallback name carries the user id.
std::string DirPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/nuvo-ipc";
  return "/tmp/nuvo-ipc-" + std::to_string(::geteuid());
}

// Why the folder cannot be trusted, or empty when it can: anyone who could replace or enter it
// could take over or listen in on every endpoint of the user.
std::string Distrust(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != ::geteuid()) {
    return "belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
           std::to_string(::geteuid()) + ")";
  }
  // The mask includes the setuid, setgid and sticky bits, so a folder with mode 01700 is refused
  // too and reported as 1700.
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("has mode ") + mode + " instead of 0700";
  }
  return {};
}

}  // namespace

bool GetEndpointDir(bool create, std::string& dir) {
  std::string path = DirPath();
  if (create) {
    if (::mkdir(path.c_str(), 0700) == 0) {
      ::chmod(path.c_str(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
      return Fail("cannot create the endpoint folder " + path + ": " + ErrnoText(errno));
    }
  }
  struct stat st;
  // lstat looks at the name itself; stat would follow a symbolic link and Distrust would never see
  // it.
  if (::lstat(path.c_str(), &st) != 0) {
    return Fail("the endpoint folder " + path + " cannot be used: " + ErrnoText(errno));
  }
  if (std::string why = Distrust(st); !why.empty()) {
    return Fail("the endpoint folder " + path + " " + why + "; it must be a folder of this user "
                "with mode 0700, so it is not used");
  }
  // dir is written only here, so it keeps its old value on every failure.
  dir = std::move(path);
  return true;
}

std::string SocketPath(const std::string& dir, unsigned int id) {
  return dir + "/" + std::to_string(id) + ".sock";
}

std::string LockPath(const std::string& dir, unsigned int id) {
  return dir + "/" + std::to_string(id) + ".lock";
}

bool CheckSocketPathLength(const std::string& path) {
  // One byte is kept for the terminating zero. On Linux sun_path has 108 bytes, so a path of 107
  // passes and one of 108 fails.
  constexpr std::size_t LIMIT = sizeof(sockaddr_un::sun_path) - 1;
  if (path.size() <= LIMIT) return true;
  return Fail("the socket path " + path + " is " + std::to_string(path.size()) +
              " bytes long, more than the " + std::to_string(LIMIT) +
              " a local socket address holds (choose a shorter XDG_RUNTIME_DIR)");
}

bool MakeSocketAddress(const std::string& path, sockaddr_un& address) {
  if (!CheckSocketPathLength(path)) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace ipc_detail
