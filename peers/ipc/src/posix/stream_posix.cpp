#include "stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "peer_credentials.h"

namespace ipc_detail {

IoStatus CStream::Receive(void* buffer, std::size_t size, std::size_t& received) {
  for (;;) {
    ssize_t n = ::recv(fd.Get(), buffer, size, 0);
    if (n > 0) {
      received = static_cast<std::size_t>(n);
      return IoStatus::DONE;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IoStatus::WOULD_BLOCK;
    return IoStatus::CLOSED;  // closed; a frame cut short with it is dropped
  }
}

IoResult CStream::WaitReadable(Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd.Get(), POLLIN, 0};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int timeout = left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
    int ready = ::poll(&p, 1, timeout);
    if (ready > 0) return IoResult::DONE;  // errors and hang-ups surface in the next call
    if (ready < 0 && errno != EINTR) return IoResult::BROKEN;
    if (ready == 0 && Clock::now() >= deadline) return IoResult::TIMEOUT;
  }
}

bool CStream::PeerGone() {
  pollfd p{fd.Get(), 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool CStream::PeerIsSameUser(unsigned long* peerPid) const {
  return IsPeerSameUser(fd.Get(), peerPid);
}

void CStream::Shutdown() { ::shutdown(fd.Get(), SHUT_RDWR); }

IoStatus SendSome(StreamRef stream, const std::uint8_t* data, std::size_t size, std::size_t& sent) {
  for (;;) {
    ssize_t n = ::send(stream, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent = static_cast<std::size_t>(n);
      return IoStatus::DONE;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IoStatus::WOULD_BLOCK;
    return IoStatus::CLOSED;
  }
}

}  // namespace ipc_detail
