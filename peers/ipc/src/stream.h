// A connected stream to a process of this user that never blocks: the library's threads move
// bytes through it without waiting and wait for readiness through a CWaitSet. On POSIX a local
// stream socket, non-blocking and close-on-exec. On Windows one end of a named pipe opened for
// overlapped I/O, which behaves like a non-blocking socket: a read is kept outstanding into the
// stream's own buffer and Receive hands out what it brought; SendSome copies bytes into the
// stream's own buffer and writes them in the background, so what it takes counts as sent. Every
// finished operation there reports to the completion port the handle was tied to, so a thread
// waiting in a CWaitSet sees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clock.h"
#include "transport_handles.h"

namespace ipc_detail {

enum class IoStatus { DONE, WOULD_BLOCK, CLOSED };

class CStream {
 public:
  CStream();
  explicit CStream(StreamHandle handle);
  CStream(CStream&&) noexcept;
  CStream& operator=(CStream&&) noexcept;
  // Cancels what is under way and waits for it to end.
  ~CStream();

  bool Valid() const;

  // Up to size bytes that have arrived. CLOSED: the peer hung up, or the connection broke.
  IoStatus Receive(void* buffer, std::size_t size, std::size_t& received);
  // Waits until bytes (or the end) can be received, or deadline passes.
  IoResult WaitReadable(Clock::time_point deadline);
  // Whether the peer hung up or the connection broke, without waiting.
  bool PeerGone();
  // Whether the process at the other end runs as this user; peerPid, when given, receives its
  // process id.
  bool PeerIsSameUser(unsigned long* peerPid = nullptr) const;
  // Whether what was sent no longer needs this stream to arrive. The kernel keeps what a closed
  // socket was given, but closing a pipe handle cancels a write under way, so a closing channel
  // waits for this.
  bool Drained();
  // Any thread: ends the connection in both directions (the descriptor or handle stays open
  // until the stream is destroyed).
  void Shutdown();

  // What the system holds, for the transport's own files (transport_handles.h).
  StreamHandle& Handle() { return handle; }
  const StreamHandle& Handle() const { return handle; }

 private:
  StreamHandle handle;
};

// Takes up to size bytes to write without waiting. WOULD_BLOCK: no room now (on Windows, the last
// ones are still being written); CLOSED: the connection broke.
IoStatus SendSome(CStream& stream, const std::uint8_t* data, std::size_t size, std::size_t& sent);

}  // namespace ipc_detail
