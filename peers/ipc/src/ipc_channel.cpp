#include "ipc/ipc_channel.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>

#include "connect.h"
#include "endpoint.h"
#include "failure.h"
#include "frame.h"
#include "outgoing_connection.h"
#include "sender.h"
#include "channel_limits.h"

using namespace ipc_detail;

namespace {
// How long a Send may wait for a busy endpoint to take its connection, and how long a closing
// channel waits for what it posted to be written.
constexpr auto SEND_LIMIT = std::chrono::seconds(5);
}  // namespace

class CIPCChannel::CImpl {
 public:
  CImpl() : limits(GetChannelLimits()) {}
  ~CImpl() { sender.Stop(Clock::now() + SEND_LIMIT); }

  bool Register(unsigned int id, IIPCHandler* handler) {
    if (id == 0) return Fail("0 is not an endpoint id");
    if (handler == nullptr) return Fail("no handler given for endpoint " + std::to_string(id));
    if (endpoint) return Fail("this channel has registered an endpoint already");
    endpoint = CEndpoint::Create(id, handler, limits);
    if (!endpoint) return false;
    ownId = id;
    return true;
  }

  void Unregister() {
    ownId = 0;
    // Moved out first: Close may run inside the handler, which may call Unregister again.
    std::shared_ptr<CEndpoint> closing = std::move(endpoint);
    if (closing) closing->Close();
  }

  // Queued, not written: a reader that is slow or stuck never holds up the caller. Frames
  // posted in a burst leave together, in as few writes as the socket allows.
  bool Post(unsigned int id, const CIPCData& data) {
    if (id == 0) return Fail("0 is not an endpoint id");
    // One attempt: an endpoint too busy to take a connection fails the Post at once.
    auto connection = Connection(id, Clock::now());
    if (!connection) return false;
    bool wake = false;
    if (!connection->Queue(0, NextRequestId(), ownId, data, false, wake)) return false;
    if (wake) sender.Wake();
    return true;
  }

  bool Send(unsigned int id, const CIPCData& data, CIPCData& reply, unsigned int timeoutMs) {
    if (id == 0) return Fail("0 is not an endpoint id");
    auto now = Clock::now();
    auto replyDeadline = now + std::chrono::milliseconds(timeoutMs);
    auto connection = Connection(id, std::min(replyDeadline, now + SEND_LIMIT));
    if (!connection) return false;
    std::lock_guard lock(connection->SendLock());
    std::uint32_t requestId = NextRequestId();
    bool wake = false;
    if (!connection->Queue(FLAG_WANTS_REPLY, requestId, ownId, data, true, wake)) return false;
    // The caller waits for the reply anyway, so it writes itself and spares a thread hop.
    if (connection->Outbox().WriteNow(connection->Stream()) != COutbox::Written::ALL) {
      sender.Wake();
    }
    return connection->AwaitReply(requestId, reply, replyDeadline);
  }

 private:
  std::uint32_t NextRequestId() { return nextRequestId.fetch_add(1, std::memory_order_relaxed); }

  // The cached connection to id, or a new one when there is none or it broke (the endpoint's
  // process may have restarted).
  std::shared_ptr<COutgoingConnection> Connection(unsigned int id, Clock::time_point deadline) {
    std::lock_guard lock(mutex);
    auto& connection = outgoing[id];
    if (connection) {
      if (connection->Usable()) return connection;
      if (connection->FellBehind() &&
          Clock::now() < connection->DroppedAt() + limits.reconnectHoldoff) {
        Fail("endpoint " + std::to_string(id) +
             " fell too far behind in reading and gets no new connection for a while");
        return nullptr;
      }
    }
    connection.reset();
    // The I/O thread runs before the connection is made: the stream reports to it.
    if (!sender.Start()) {
      Fail("cannot start the channel's I/O thread");
      return nullptr;
    }
    CStream stream;
    if (!ConnectEndpointUntil(id, deadline, sender.WaitSet(), stream)) return nullptr;
    auto fresh = std::make_shared<COutgoingConnection>(std::move(stream), limits.maxPostBacklog);
    if (!sender.Add(fresh)) {
      Fail("cannot start the channel's I/O thread");
      return nullptr;
    }
    connection = fresh;
    return connection;
  }

  ChannelLimits limits;
  std::shared_ptr<CEndpoint> endpoint;
  std::atomic<unsigned int> ownId{0};
  std::atomic<std::uint32_t> nextRequestId{1};
  std::mutex mutex;
  std::map<unsigned int, std::shared_ptr<COutgoingConnection>> outgoing;
  CSender sender;  // last: stopped first, while the connections it writes still exist
};

CIPCChannel::CIPCChannel() : impl(std::make_unique<CImpl>()) {}

CIPCChannel::~CIPCChannel() { Unregister(); }

namespace {
// The failure text of a call that failed without saying why.
bool Failed(const char* what, unsigned int id) {
  if (Failure().empty()) Fail(std::string(what) + " endpoint " + std::to_string(id) + " failed");
  return false;
}
}  // namespace

bool CIPCChannel::Register(unsigned int id, IIPCHandler* handler) {
  ClearFailure();
  try {
    return impl->Register(id, handler) || Failed("registering", id);
  } catch (...) {
    return Failed("registering", id);
  }
}

void CIPCChannel::Unregister() {
  ClearFailure();
  try {
    impl->Unregister();
  } catch (...) {
  }
}

bool CIPCChannel::Post(unsigned int id, const CIPCData& data) {
  ClearFailure();
  try {
    return impl->Post(id, data) || Failed("posting to", id);
  } catch (...) {
    return Failed("posting to", id);
  }
}

bool CIPCChannel::Send(unsigned int id, const CIPCData& data, CIPCData& reply,
                       unsigned int timeoutMs) {
  ClearFailure();
  try {
    return impl->Send(id, data, reply, timeoutMs) || Failed("sending to", id);
  } catch (...) {
    return Failed("sending to", id);
  }
}

std::string CIPCChannel::LastFailure() { return Failure(); }

bool CIPCChannel::IsExist(unsigned int id, unsigned long* out) {
  ClearFailure();
  if (out != nullptr) *out = 0;
  if (id == 0) return false;
  try {
    CStream stream;
    // The watchdog ends its process on a false answer, so only a sure one is false: without a
    // descriptor to look with, the endpoint is still there.
    return ConnectEndpoint(id, nullptr, stream, out) != ConnectResult::ABSENT;
  } catch (...) {
    return true;
  }
}
