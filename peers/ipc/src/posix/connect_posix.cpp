/*
 * Turns an endpoint id into a connected stream. The endpoint folder is checked first; then
 * ConnectPath makes one attempt and sorts its outcome into a ConnectResult, with CONNECTED kept
 * for a listener that runs as this user. ConnectEndpoint hands that outcome to its caller, while
 * ConnectEndpointUntil repeats the attempt as long as the listener is BUSY and time is left.
 */
#include "connect.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "endpoint_dir.h"
#include "errno_text.h"
#include "failure.h"
#include "peer_credentials.h"

namespace ipc_detail {
namespace {

// EMFILE is this process's descriptor limit and ENFILE the system's. Neither tells whether an
// endpoint exists, so ConnectPath answers UNKNOWN for them, not ABSENT.
bool IsShortOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

ConnectResult ConnectPath(const std::string& path, CStream& stream, unsigned long* peerPid) {
  sockaddr_un address;
  if (!MakeSocketAddress(path, address)) return ConnectResult::ABSENT;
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
    // A non-blocking connect to a local socket whose pending queue is full fails at once with
    // EAGAIN, so this case alone is worth a retry.
    if (errno == EAGAIN) return ConnectResult::BUSY;
    if (IsShortOfResources(errno)) {
      Fail("cannot connect to " + path + ": " + ErrnoText(errno));
      return ConnectResult::UNKNOWN;
    }
    Fail("nothing listens on " + path + ": " + ErrnoText(errno));
    return ConnectResult::ABSENT;
  }
  // Checked before stream is assigned: on a mismatch the caller's stream stays as it was and s
  // closes the socket on return.
  if (!IsPeerSameUser(s.Get(), peerPid)) {
    Fail("the listener on " + path + " runs as another user");
    return ConnectResult::ABSENT;
  }
  stream = CStream(std::move(s));
  return ConnectResult::CONNECTED;
}

}  // namespace

ConnectResult ConnectEndpoint(unsigned int id, CWaitSet*, CStream& stream,
                              unsigned long* peerPid) {
  std::string dir;
  if (!GetEndpointDir(false, dir)) return ConnectResult::ABSENT;
  return ConnectPath(SocketPath(dir, id), stream, peerPid);
}

bool ConnectEndpointUntil(unsigned int id, Clock::time_point deadline, CWaitSet&,
                          CStream& stream) {
  std::string dir;
  if (!GetEndpointDir(false, dir)) return false;
  std::string path = SocketPath(dir, id);
  for (;;) {
    switch (ConnectPath(path, stream, nullptr)) {
      case ConnectResult::CONNECTED:
        return true;
      case ConnectResult::ABSENT:
      case ConnectResult::UNKNOWN:
        return false;
      case ConnectResult::BUSY:
        // Tested after the attempt, so a deadline that has already passed still gets one try.
        if (Clock::now() >= deadline) {
          return Fail("the endpoint at " + path + " took no new connection in time");
        }
        // A full queue gives no readiness signal; try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
    }
  }
}

}  // namespace ipc_detail
