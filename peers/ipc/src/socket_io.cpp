/*
 * Connects to and listens on Unix stream sockets, checks which user is at the other end, and turns
 * deadlines into poll timeouts. ConnectEndpoint makes one attempt and sorts the outcome into a
 * ConnectResult; ConnectEndpointUntil repeats it while the answer is BUSY. A new descriptor stays
 * in a local owner and moves into the caller's fd at success, so an early return closes it and
 * leaves fd as it was. WaitFor works the deadline out again on each pass, so interruptions do not
 * lengthen a wait.
 */
#include "socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "endpoint_dir.h"
#include "failure.h"

namespace ipc_detail {
namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with a 108-byte sun_path the longest path is 107 bytes, and
  // the copy below moves 108.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerCredentials(int fd, ucred& credentials) {
  socklen_t length = sizeof credentials;
  // The length is checked as well, so a short answer is not read as a full ucred.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         length == sizeof credentials;
}

// These errors concern this process or the system, not the listener, so they say nothing about
// whether one exists.
bool IsShortOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

int MillisecondsUntil(Clock::time_point deadline) {
  // Rounds up: 0.3 ms left gives 1, not 0, so WaitFor does not spin through the last fraction. A
  // wait over 60000 ms is cut short, and WaitFor goes round again.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60000 ? 60000 : static_cast<int>(left);
}

IoResult WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // Polls at least once even when the deadline has passed, so a descriptor that is already ready
    // gives DONE rather than TIMEOUT.
    int ready = ::poll(&p, 1, MillisecondsUntil(deadline));
    if (ready > 0) return IoResult::DONE;  // errors and hang-ups surface in the next call
    if (ready < 0 && errno != EINTR) return IoResult::BROKEN;
    if (ready == 0 && Clock::now() >= deadline) return IoResult::TIMEOUT;
  }
}

}  // namespace

ConnectResult ConnectEndpoint(const std::string& path, CUniqueFd& fd, unsigned long* peerPid) {
  sockaddr_un address;
  if (!CheckSocketPathLength(path) || !MakeAddress(path, address)) return ConnectResult::ABSENT;
  // No socket file is a sure answer, and needs no descriptor.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    Fail("nothing listens on " + path + ": " + ErrnoText(ENOENT));
    return ConnectResult::ABSENT;
  }
  CUniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.Valid()) {
    Fail("cannot make a socket to reach " + path + ": " + ErrnoText(errno));
    return IsShortOfResources(errno) ? ConnectResult::UNKNOWN : ConnectResult::ABSENT;
  }
  int rc;
  do {
    rc = ::connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // On a non-blocking Unix socket EAGAIN means the listener's queue is full. It is kept apart
    // from ABSENT so that ConnectEndpointUntil can try again.
    if (errno == EAGAIN) return ConnectResult::BUSY;
    if (IsShortOfResources(errno)) {
      Fail("cannot connect to " + path + ": " + ErrnoText(errno));
      return ConnectResult::UNKNOWN;
    }
    Fail("nothing listens on " + path + ": " + ErrnoText(errno));
    return ConnectResult::ABSENT;
  }
  ucred credentials;
  // Credentials that cannot be read count as another user's. The pid is handed out after this
  // check, so peerPid is not written for a refused listener.
  if (!PeerCredentials(s.Get(), credentials) || credentials.uid != ::geteuid()) {
    Fail("the listener on " + path + " runs as another user");
    return ConnectResult::ABSENT;
  }
  if (peerPid != nullptr) *peerPid = static_cast<unsigned long>(credentials.pid);
  fd = std::move(s);
  return ConnectResult::CONNECTED;
}

bool ConnectEndpointUntil(const std::string& path, Clock::time_point deadline, CUniqueFd& fd) {
  for (;;) {
    switch (ConnectEndpoint(path, fd, nullptr)) {
      case ConnectResult::CONNECTED:
        return true;
      case ConnectResult::ABSENT:
      case ConnectResult::UNKNOWN:
        return false;
      case ConnectResult::BUSY:
        // Tested after an attempt, so a deadline already past still gets one try.
        if (Clock::now() >= deadline) {
          return Fail("the endpoint at " + path + " took no new connection in time");
        }
        // A full queue gives no readiness signal; try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
    }
  }
}

bool ListenEndpoint(const std::string& path, CUniqueFd& fd) {
  sockaddr_un address;
  if (!CheckSocketPathLength(path) || !MakeAddress(path, address)) return false;
  CUniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.Valid()) return Fail("cannot make a socket: " + ErrnoText(errno));
  // bind creates the socket file and fails if the path is taken, so the later unlink removes just
  // the file made here.
  if (::bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Fail("cannot listen on " + path + ": " + ErrnoText(errno));
  }
  ::chmod(path.c_str(), 0600);
  if (::listen(s.Get(), SOMAXCONN) != 0) {
    // Saved first, because unlink may overwrite errno before the message is built.
    int error = errno;
    ::unlink(path.c_str());
    return Fail("cannot listen on " + path + ": " + ErrnoText(error));
  }
  fd = std::move(s);
  return true;
}

bool IsPeerSameUser(int fd) {
  ucred credentials;
  return PeerCredentials(fd, credentials) && credentials.uid == ::geteuid();
}

IoResult WaitReadable(int fd, Clock::time_point deadline) { return WaitFor(fd, POLLIN, deadline); }

int PollTimeoutMs(Clock::time_point now, Clock::time_point wakeAt) {
  // Tested first because poll takes -1 as no time limit. Other waits are capped: 90 s ahead gives
  // 60000, so the caller must compare the clock again after a timeout.
  if (wakeAt == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

}  // namespace ipc_detail
