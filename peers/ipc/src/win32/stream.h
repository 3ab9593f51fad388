// One end of a connected named pipe, opened for overlapped I/O. It behaves like a non-blocking
// socket: a read is kept outstanding into the stream's own buffer and Receive hands out what it
// brought; SendSome copies bytes into the stream's own buffer and writes them in the background,
// so what it takes counts as sent. Every finished operation reports to the completion port the
// handle was tied to, so a thread waiting in a CWaitSet sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "clock.h"
#include "windows_sdk.h"
#include "unique_handle.h"

namespace ipc_detail {

enum class IoStatus { DONE, WOULD_BLOCK, CLOSED };

class CStream;
// What the outbox writes to.
using StreamRef = CStream&;

class CStream {
 public:
  CStream();
  // serverEnd: the endpoint's end of the pipe (its peer is a client).
  CStream(CUniqueHandle pipe, bool serverEnd);
  CStream(CStream&&) noexcept;
  CStream& operator=(CStream&&) noexcept;
  // Cancels what is under way and waits for it to end.
  ~CStream();

  bool Valid() const;
  CStream& Ref() { return *this; }

  // Up to size bytes that have arrived. CLOSED: the peer hung up, or the connection broke.
  IoStatus Receive(void* buffer, std::size_t size, std::size_t& received);
  // Waits until bytes (or the end) can be received, or deadline passes.
  IoResult WaitReadable(Clock::time_point deadline);
  // Whether the peer hung up or the connection broke, without waiting.
  bool PeerGone();
  // Whether the process at the other end runs as this user; peerPid, when given, receives its
  // process id.
  bool PeerIsSameUser(unsigned long* peerPid = nullptr) const;
  // Whether the background write is done: a pipe handle closed with a write under way cancels
  // it, so a closing channel waits for this.
  bool Drained();
  // Any thread: ends the connection (the handle stays open until the stream is destroyed).
  void Shutdown();

  // For a CWaitSet: keeps a read outstanding, and tells whether a wait must not block because
  // something is ready now (input for forReading, room for forWriting, or a broken pipe).
  bool ReadyNow(bool forReading, bool forWriting);
  // Whether the outstanding read failed: the peer is gone.
  bool ReadFailed();
  // See SendSome.
  IoStatus Send(const std::uint8_t* data, std::size_t size, std::size_t& sent);

  class CState;

 private:
  std::unique_ptr<CState> state;  // on the heap: the system writes to its OVERLAPPED records
};

// Takes up to size bytes to write without waiting; WOULD_BLOCK while the last ones are still
// being written.
inline IoStatus SendSome(StreamRef stream, const std::uint8_t* data, std::size_t size,
                         std::size_t& sent) {
  return stream.Send(data, size, sent);
}

}  // namespace ipc_detail
