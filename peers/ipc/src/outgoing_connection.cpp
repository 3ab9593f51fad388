#include "outgoing_connection.h"

#include <sys/socket.h>

#include <cerrno>

#include "endpoint_dir.h"

namespace ipc_detail {
namespace {
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
}  // namespace

bool COutgoingConnection::Post(const std::vector<std::uint8_t>& frame,
                               Clock::time_point sendDeadline) {
  std::lock_guard lock(mutex);
  return Transmit(frame, sendDeadline);
}

bool COutgoingConnection::Send(const std::vector<std::uint8_t>& frame, std::uint32_t requestId,
                               CIPCData& reply, Clock::time_point sendDeadline,
                               Clock::time_point replyDeadline) {
  std::lock_guard lock(mutex);
  return Transmit(frame, sendDeadline) && AwaitReply(requestId, reply, replyDeadline);
}

bool COutgoingConnection::Connect(Clock::time_point deadline) {
  std::string dir;
  if (!GetEndpointDir(false, dir)) return false;
  if (!ConnectEndpointUntil(SocketPath(dir, id), deadline, fd)) return false;
  replies = CFrameReader();
  return true;
}

void COutgoingConnection::Drop() {
  fd.Reset();
  replies = CFrameReader();
}

bool COutgoingConnection::Transmit(const std::vector<std::uint8_t>& frame,
                                   Clock::time_point deadline) {
  bool cached = fd.Valid();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!fd.Valid() && !Connect(deadline)) return false;
    std::size_t sent = 0;
    IoResult result = SendAll(fd.Get(), frame.data(), frame.size(), deadline, sent);
    if (result == IoResult::DONE) return true;
    // Part of a frame may be on its way; closing the connection makes the receiver drop it.
    Drop();
    // A cached connection may be stale (the endpoint's process restarted): one fresh try.
    if (result != IoResult::BROKEN || !cached) return false;
    cached = false;
  }
  return false;
}

bool COutgoingConnection::AwaitReply(std::uint32_t requestId, CIPCData& reply,
                                     Clock::time_point deadline) {
  for (;;) {
    Frame frame;
    switch (replies.Next(frame)) {
      case CFrameReader::Result::FRAME:
        if ((frame.flags & FLAG_IS_REPLY) == 0) {
          Drop();
          return false;
        }
        if (frame.requestId == requestId) {
          reply = std::move(frame.body);
          return true;
        }
        continue;  // the late reply to an earlier Send that timed out
      case CFrameReader::Result::MALFORMED:
        Drop();
        return false;
      case CFrameReader::Result::NEED_MORE:
        break;
    }
    IoResult waited = WaitReadable(fd.Get(), deadline);
    if (waited == IoResult::TIMEOUT) return false;  // keep the connection: order still holds
    if (waited == IoResult::BROKEN) {
      Drop();
      return false;
    }
    ssize_t n = ::recv(fd.Get(), replies.PrepareSpace(RECEIVE_CHUNK), RECEIVE_CHUNK, 0);
    if (n > 0) {
      replies.Commit(static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Drop();
      return false;
    }
  }
}

}  // namespace ipc_detail
