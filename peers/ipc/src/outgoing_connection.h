// The cached connection from this process to one endpoint. Frames are queued in call order and
// written by the channel's I/O thread, so a sender never waits for a slow endpoint; a Send then
// reads its reply on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "frame.h"
#include "outbox.h"
#include "stream.h"

namespace ipc_detail {

class COutgoingConnection {
 public:
  COutgoingConnection(CStream stream, std::size_t maxBacklog)
      : stream(std::move(stream)), outbox(maxBacklog) {}

  CStream& Stream() { return stream; }
  COutbox& Outbox() { return outbox; }

  // Any thread: queues a frame. False when the connection is broken, or its backlog is full
  // (the connection is then dropped). wake: the I/O thread must be told.
  bool Queue(std::uint16_t flags, std::uint32_t requestId, std::uint32_t senderId,
             const CIPCData& body, bool flush, bool& wake);

  // Waits for the reply to requestId. Callers hold SendLock, so replies are read by one at a time.
  bool AwaitReply(std::uint32_t requestId, CIPCData& reply, Clock::time_point deadline);
  std::mutex& SendLock() { return sendMutex; }

  // Whether frames queued now can still arrive: not broken, and the endpoint has not gone away.
  // Under the channel's lock.
  bool Usable();
  bool Broken() const { return broken; }
  // Whether it was dropped because the endpoint did not keep up with reading, and when.
  bool FellBehind() const { return fellBehind; }
  Clock::time_point DroppedAt() const { return droppedAt; }
  // Any thread: ends the connection in both directions and drops what waits (the stream stays
  // open until the last holder lets go).
  void Break();

 private:
  CStream stream;
  COutbox outbox;
  std::mutex sendMutex;
  CFrameReader replies;  // under sendMutex
  std::atomic<bool> broken{false};
  std::atomic<bool> fellBehind{false};
  Clock::time_point droppedAt;  // written before fellBehind is set
  Clock::time_point nextGoneCheck;  // under the channel's lock
};

}  // namespace ipc_detail
