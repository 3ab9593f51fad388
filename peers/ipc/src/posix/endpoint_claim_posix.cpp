#include "endpoint_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "endpoint_dir.h"
#include "errno_text.h"
#include "failure.h"

namespace ipc_detail {
namespace {

// A listening socket bound to path (which must not exist), readable by the user only.
bool ListenOn(const std::string& path, CUniqueFd& fd) {
  sockaddr_un address;
  if (!MakeSocketAddress(path, address)) return false;
  CUniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.Valid()) return Fail("cannot make a socket: " + ErrnoText(errno));
  if (::bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Fail("cannot listen on " + path + ": " + ErrnoText(errno));
  }
  ::chmod(path.c_str(), 0600);
  if (::listen(s.Get(), SOMAXCONN) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return Fail("cannot listen on " + path + ": " + ErrnoText(error));
  }
  fd = std::move(s);
  return true;
}

}  // namespace

bool CEndpointClaim::Claim(unsigned int id, CListener& listener) {
  std::string dir;
  if (!GetEndpointDir(true, dir)) return false;
  std::string path = SocketPath(dir, id);
  if (!CheckSocketPathLength(path)) return false;
  std::string lockPath = LockPath(dir, id);
  handle.lockFd.Reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!handle.lockFd.Valid()) {
    return Fail("cannot open the lock file " + lockPath + ": " + ErrnoText(errno));
  }
  if (::flock(handle.lockFd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return Fail("cannot lock " + lockPath + ": " + ErrnoText(errno));
    return Fail("endpoint " + std::to_string(id) + " is held by another process");
  }
  // Holding the lock, any socket file left here is a dead registrant's.
  ::unlink(path.c_str());
  CUniqueFd fd;
  if (!ListenOn(path, fd)) return false;
  handle.socketPath = path;
  listener = CListener(ListenerHandle{std::move(fd), CUniqueFd()});
  return true;
}

void CEndpointClaim::Release() {
  if (!handle.socketPath.empty()) {
    ::unlink(handle.socketPath.c_str());  // still under the lock, so it is ours
    handle.socketPath.clear();
  }
  // The lock file stays: removing it could let two registrants lock different files.
  handle.lockFd.Reset();
}

}  // namespace ipc_detail
