// One accepted connection to a registered endpoint. The receive thread reads from it; the
// registering thread writes replies to it. It is shared by every queued message that came on it,
// so its descriptor stays valid (and is never reused) until the last of them is handled.
#pragma once

#include <cstdint>
#include <vector>

#include "frame.h"
#include "unique_fd.h"

namespace ipc_detail {

class CInboundConnection {
 public:
  explicit CInboundConnection(CUniqueFd fd) : fd(std::move(fd)) {}

  int Fd() const { return fd.Get(); }
  // Receive thread only.
  CFrameReader& Reader() { return reader; }

  // Sends a reply frame; a reply that cannot be sent whole ends the connection.
  void SendReply(const std::vector<std::uint8_t>& frame);

  // Any thread: ends the connection in both directions (the descriptor stays open).
  void Shutdown();

 private:
  CUniqueFd fd;
  CFrameReader reader;
};

}  // namespace ipc_detail
