// The bytes waiting to go out on one connection. Any thread appends whole frames without
// blocking; the connection's I/O thread writes them, as many frames per system call as the
// socket takes. When more waits than the bound, the outbox refuses everything from then on and
// its connection must be dropped: a peer that does not read must not fill memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "clock.h"
#include "stream.h"

namespace ipc_detail {

class COutbox {
 public:
  // Frames appended without flush wait this long for more to join them in one write.
  static constexpr auto COALESCE_DELAY = std::chrono::milliseconds(1);

  explicit COutbox(std::size_t maxBytes) : maxBytes(maxBytes) {}

  enum class Added { QUEUED, WAKE, REFUSED };
  // Appends a frame (header, then body). WAKE: the I/O thread is not yet looking at this outbox
  // and must be woken. REFUSED: the outbox is closed, or was closed now because the frame would
  // pass the bound. flush: write as soon as possible rather than after COALESCE_DELAY.
  Added Add(const std::uint8_t* header, std::size_t headerSize,
            const std::vector<std::uint8_t>& body, bool flush);

  // I/O thread: whether to write now; otherwise, when bytes wait, wakeAt is lowered to the time
  // they are due.
  bool Due(Clock::time_point now, Clock::time_point& wakeAt);
  // I/O thread: whether a write is under way and waits for room in the socket.
  bool Writing();

  enum class Written { ALL, SOCKET_FULL, BROKEN };
  // I/O thread: writes until nothing waits or the socket is full.
  Written WriteTo(CStream& stream);
  // Any thread that may wait anyway (a Send): writes now, without waiting, unless another
  // thread is writing. SOCKET_FULL: the I/O thread must go on.
  Written WriteNow(CStream& stream);

  // Whether nothing waits (and nothing is being written).
  bool Idle();
  bool Closed();

  // Drops what waits and refuses every later frame.
  void Close();

 private:
  Written Write(CStream& stream);

  std::mutex mutex;
  std::vector<std::uint8_t> pending;  // appended, not yet taken by a writer
  std::mutex writeMutex;              // held by whoever writes to the socket
  std::vector<std::uint8_t> writing;  // under writeMutex: the bytes being written
  std::size_t written = 0;            // under writeMutex: how many of them are out
  std::size_t unsent = 0;             // writing.size() - written, for the bound
  std::size_t maxBytes;
  Clock::time_point batchStart;
  bool flush = false;
  bool closed = false;
};

}  // namespace ipc_detail
