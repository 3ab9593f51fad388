// A connected local stream socket, non-blocking and close-on-exec. The library's threads move
// bytes through it without waiting; readiness is waited for through a CWaitSet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clock.h"
#include "unique_fd.h"

namespace ipc_detail {

enum class IoStatus { DONE, WOULD_BLOCK, CLOSED };

// What the outbox writes to: the descriptor.
using StreamRef = int;

class CStream {
 public:
  CStream() = default;
  explicit CStream(CUniqueFd fd) : fd(std::move(fd)) {}

  bool Valid() const { return fd.Valid(); }
  StreamRef Ref() const { return fd.Get(); }

  // Up to size bytes that have arrived. CLOSED: the peer hung up, or the connection broke.
  IoStatus Receive(void* buffer, std::size_t size, std::size_t& received);
  // Waits until bytes (or the end) can be received, or deadline passes.
  IoResult WaitReadable(Clock::time_point deadline);
  // Whether the peer hung up or the connection broke, without waiting.
  bool PeerGone();
  // Whether the process at the other end runs as this user; peerPid, when given, receives its
  // process id.
  bool PeerIsSameUser(unsigned long* peerPid = nullptr) const;
  // Whether what was sent no longer needs this stream to arrive: the kernel keeps what a
  // closed socket was given.
  bool Drained() { return true; }
  // Any thread: ends the connection in both directions (the descriptor stays open).
  void Shutdown();

 private:
  CUniqueFd fd;
};

// Writes what the socket takes of size bytes without waiting. BROKEN is CLOSED.
IoStatus SendSome(StreamRef stream, const std::uint8_t* data, std::size_t size, std::size_t& sent);

}  // namespace ipc_detail
