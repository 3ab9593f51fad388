#include "outgoing_connection.h"

#include "failure.h"
#include "item_format.h"

namespace ipc_detail {
namespace {
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
constexpr auto GONE_CHECK_INTERVAL = std::chrono::milliseconds(1);
}  // namespace

bool COutgoingConnection::Queue(std::uint16_t flags, std::uint32_t requestId,
                                std::uint32_t senderId, const CIPCData& body, bool flush,
                                bool& wake) {
  if (broken) return Fail("the connection broke");
  const auto& items = CDataAccess::Bytes(body);
  std::uint8_t header[FRAME_HEADER_SIZE];
  EncodeFrameHeader(header, flags, requestId, senderId, items.size());
  switch (outbox.Add(header, sizeof header, items, flush)) {
    case COutbox::Added::QUEUED:
      wake = false;
      return true;
    case COutbox::Added::WAKE:
      wake = true;
      return true;
    case COutbox::Added::REFUSED:
      break;
  }
  droppedAt = Clock::now();
  fellBehind = true;
  Break();
  return Fail("the endpoint fell too far behind in reading, so its connection was dropped");
}

bool COutgoingConnection::Usable() {
  if (broken) return false;
  // While something is queued the I/O thread watches the connection already, but may not have
  // seen a hang-up yet. Asking the system on every Post of a burst would double its cost; once
  // a millisecond is enough for a Post to an endpoint that has just died to fail.
  if (!outbox.Idle()) {
    Clock::time_point now = Clock::now();
    if (now < nextGoneCheck) return true;
    nextGoneCheck = now + GONE_CHECK_INTERVAL;
  }
  if (stream.PeerGone()) {
    Break();
    return false;
  }
  return true;
}

void COutgoingConnection::Break() {
  if (broken.exchange(true)) return;
  outbox.Close();
  stream.Shutdown();
}

bool COutgoingConnection::AwaitReply(std::uint32_t requestId, CIPCData& reply,
                                     Clock::time_point deadline) {
  for (;;) {
    Frame frame;
    switch (replies.Next(frame)) {
      case CFrameReader::Result::FRAME:
        if ((frame.flags & FLAG_IS_REPLY) == 0) {
          Break();
          return Fail("the endpoint sent something other than a reply");
        }
        if (frame.requestId == requestId) {
          reply = std::move(frame.body);
          return true;
        }
        continue;  // the late reply to an earlier Send that timed out
      case CFrameReader::Result::MALFORMED:
        Break();
        return Fail("the endpoint sent a malformed reply");
      case CFrameReader::Result::NEED_MORE:
        break;
    }
    IoResult waited = stream.WaitReadable(deadline);
    // On a timeout the connection stays: the order of later messages still holds.
    if (waited == IoResult::TIMEOUT) return Fail("no reply came in time");
    if (waited == IoResult::BROKEN) {
      Break();
      return Fail("the connection broke");
    }
    std::size_t n = 0;
    switch (stream.Receive(replies.PrepareSpace(RECEIVE_CHUNK), RECEIVE_CHUNK, n)) {
      case IoStatus::DONE:
        replies.Commit(n);
        break;
      case IoStatus::WOULD_BLOCK:
        break;
      case IoStatus::CLOSED:
        Break();
        return Fail("the connection broke before the reply came");
    }
  }
}

}  // namespace ipc_detail
