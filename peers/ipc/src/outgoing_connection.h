// The cached connection from this process to one endpoint. Calls on one object are serialised,
// so messages to one endpoint leave in call order.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "frame.h"
#include "socket_io.h"
#include "unique_fd.h"

namespace ipc_detail {

class COutgoingConnection {
 public:
  explicit COutgoingConnection(unsigned int id) : id(id) {}

  // Sends a frame that asks for no reply.
  bool Post(const std::vector<std::uint8_t>& frame, Clock::time_point sendDeadline);

  // Sends a frame that asks for a reply and waits for the reply to requestId.
  bool Send(const std::vector<std::uint8_t>& frame, std::uint32_t requestId, CIPCData& reply,
            Clock::time_point sendDeadline, Clock::time_point replyDeadline);

 private:
  bool Transmit(const std::vector<std::uint8_t>& frame, Clock::time_point deadline);
  bool Connect(Clock::time_point deadline);
  bool AwaitReply(std::uint32_t requestId, CIPCData& reply, Clock::time_point deadline);
  void Drop();

  std::mutex mutex;
  unsigned int id;
  CUniqueFd fd;
  CFrameReader replies;
};

}  // namespace ipc_detail
