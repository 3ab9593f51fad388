#include "inbound_connection.h"

#include <sys/socket.h>

#include "socket_io.h"

namespace ipc_detail {
namespace {
// A sender that stops reading must not hold up the thread that handles messages for long.
constexpr auto REPLY_SEND_LIMIT = std::chrono::seconds(5);
}  // namespace

void CInboundConnection::SendReply(const std::vector<std::uint8_t>& frame) {
  std::size_t sent = 0;
  if (SendAll(fd.Get(), frame.data(), frame.size(), Clock::now() + REPLY_SEND_LIMIT, sent) !=
      IoResult::DONE) {
    Shutdown();
  }
}

void CInboundConnection::Shutdown() { ::shutdown(fd.Get(), SHUT_RDWR); }

}  // namespace ipc_detail
