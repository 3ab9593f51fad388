#include "inbound_connection.h"

#include "item_format.h"

namespace ipc_detail {

bool CInboundConnection::QueueReply(std::uint32_t requestId, std::uint32_t senderId,
                                    const CIPCData& reply) {
  const auto& items = CDataAccess::Bytes(reply);
  std::uint8_t header[FRAME_HEADER_SIZE];
  EncodeFrameHeader(header, FLAG_IS_REPLY, requestId, senderId, items.size());
  switch (replies.Add(header, sizeof header, items, true)) {
    case COutbox::Added::QUEUED:
      return false;
    case COutbox::Added::WAKE:
      return true;
    case COutbox::Added::REFUSED:
      break;
  }
  Shutdown();
  return true;  // the receive thread lets go of the connection
}

void CInboundConnection::Shutdown() {
  replies.Close();
  stream.Shutdown();
}

}  // namespace ipc_detail
