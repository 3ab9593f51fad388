/*
 * Moves bytes through a non-blocking socket and maps the outcome of each system call to a status.
 * Receive and SendSome retry when a signal interrupts them and otherwise return at once, setting
 * their byte count only on DONE. WaitReadable is the one call here that waits.
 */
#include "stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "peer_credentials.h"

namespace ipc_detail {

CStream::CStream() = default;
CStream::CStream(StreamHandle handle) : handle(std::move(handle)) {}
CStream::CStream(CStream&&) noexcept = default;
CStream& CStream::operator=(CStream&&) noexcept = default;
CStream::~CStream() = default;

bool CStream::Valid() const { return handle.Valid(); }

IoStatus CStream::Receive(void* buffer, std::size_t size, std::size_t& received) {
  for (;;) {
    ssize_t n = ::recv(handle.Get(), buffer, size, 0);
    if (n > 0) {
      received = static_cast<std::size_t>(n);
      return IoStatus::DONE;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IoStatus::WOULD_BLOCK;
    // A result of 0 is the peer's orderly end. A size of 0 would also give 0, so callers must
    // offer some space.
    return IoStatus::CLOSED;  // closed; a frame cut short with it is dropped
  }
}

IoResult CStream::WaitReadable(Clock::time_point deadline) {
  for (;;) {
    pollfd p{handle.Get(), POLLIN, 0};
    // Rounded up, so that 0.3 ms left waits 1 ms instead of spinning on zero timeouts.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cap keeps a distant deadline within int: 90 s left becomes a wait of 60000 ms, then one
    // of the rest.
    int timeout = left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
    int ready = ::poll(&p, 1, timeout);
    if (ready > 0) return IoResult::DONE;  // errors and hang-ups surface in the next call
    if (ready < 0 && errno != EINTR) return IoResult::BROKEN;
    if (ready == 0 && Clock::now() >= deadline) return IoResult::TIMEOUT;
  }
}

bool CStream::PeerGone() {
  // poll reports hang-ups and errors even when no events are asked for, so bytes waiting to be
  // read do not count here.
  pollfd p{handle.Get(), 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool CStream::PeerIsSameUser(unsigned long* peerPid) const {
  return IsPeerSameUser(handle.Get(), peerPid);
}

// The kernel keeps what a closed socket was given.
bool CStream::Drained() { return true; }

void CStream::Shutdown() { ::shutdown(handle.Get(), SHUT_RDWR); }

IoStatus SendSome(CStream& stream, const std::uint8_t* data, std::size_t size, std::size_t& sent) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a peer that hung up would raise SIGPIPE, which by default
    // ends the process.
    ssize_t n = ::send(stream.Handle().Get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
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
