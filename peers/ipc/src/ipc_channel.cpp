#include "ipc/ipc_channel.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>

#include "endpoint.h"
#include "endpoint_dir.h"
#include "failure.h"
#include "frame.h"
#include "outgoing_connection.h"
#include "socket_io.h"

using namespace ipc_detail;

namespace {
// How long a send may wait for a receiver that does not read.
constexpr auto SEND_LIMIT = std::chrono::seconds(5);
}  // namespace

class CIPCChannel::CImpl {
 public:
  bool Register(unsigned int id, IIPCHandler* handler) {
    if (id == 0) return Fail("0 is not an endpoint id");
    if (handler == nullptr) return Fail("no handler given for endpoint " + std::to_string(id));
    if (endpoint) return Fail("this channel has registered an endpoint already");
    endpoint = CEndpoint::Create(id, handler);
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

  bool Post(unsigned int id, const CIPCData& data) {
    if (id == 0) return Fail("0 is not an endpoint id");
    auto frame = EncodeFrame(0, NextRequestId(), ownId, data);
    return Connection(id)->Post(frame, Clock::now() + SEND_LIMIT);
  }

  bool Send(unsigned int id, const CIPCData& data, CIPCData& reply, unsigned int timeoutMs) {
    if (id == 0) return Fail("0 is not an endpoint id");
    std::uint32_t requestId = NextRequestId();
    auto frame = EncodeFrame(FLAG_WANTS_REPLY, requestId, ownId, data);
    auto now = Clock::now();
    auto replyDeadline = now + std::chrono::milliseconds(timeoutMs);
    auto sendDeadline = std::min(replyDeadline, now + SEND_LIMIT);
    return Connection(id)->Send(frame, requestId, reply, sendDeadline, replyDeadline);
  }

 private:
  std::uint32_t NextRequestId() { return nextRequestId.fetch_add(1, std::memory_order_relaxed); }

  std::shared_ptr<COutgoingConnection> Connection(unsigned int id) {
    std::lock_guard lock(mutex);
    auto& connection = outgoing[id];
    if (!connection) connection = std::make_shared<COutgoingConnection>(id);
    return connection;
  }

  std::shared_ptr<CEndpoint> endpoint;
  std::atomic<unsigned int> ownId{0};
  std::atomic<std::uint32_t> nextRequestId{1};
  std::mutex mutex;
  std::map<unsigned int, std::shared_ptr<COutgoingConnection>> outgoing;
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
    std::string dir;
    if (!GetEndpointDir(false, dir)) return false;
    CUniqueFd fd;
    return ConnectEndpoint(SocketPath(dir, id), fd, out) != ConnectResult::ABSENT;
  } catch (...) {
    return false;
  }
}
