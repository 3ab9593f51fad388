// One accepted connection to a registered endpoint. The receive thread reads from it and writes
// the replies that the registering thread queued. It is shared by every queued message that came
// on it, so its stream stays valid (and is never reused) until the last of them is handled.
#pragma once

#include <cstdint>
#include <vector>

#include "frame.h"
#include "outbox.h"
#include "stream.h"

namespace ipc_detail {

class CInboundConnection {
 public:
  CInboundConnection(CStream stream, std::size_t maxReplyBacklog)
      : stream(std::move(stream)), replies(maxReplyBacklog) {}

  CStream& Stream() { return stream; }
  // Receive thread only.
  CFrameReader& Reader() { return reader; }
  COutbox& Replies() { return replies; }

  // Any thread: queues a reply for the receive thread to write. True when that thread must be
  // woken. A peer whose replies pile up past the bound is dropped.
  bool QueueReply(std::uint32_t requestId, std::uint32_t senderId, const CIPCData& reply);

  // Any thread: ends the connection in both directions (the stream stays open).
  void Shutdown();

 private:
  CStream stream;
  CFrameReader reader;
  COutbox replies;
};

}  // namespace ipc_detail
