// The listening side of a registered endpoint. On POSIX its listening socket. On Windows a few
// instances of its named pipe, each waiting for a client with an overlapped ConnectNamedPipe; a
// connected instance is handed out only when another one listens, so the pipe's name never
// vanishes while the endpoint lives (a client would take that for a dead endpoint).
#pragma once

#include "stream.h"
#include "transport_handles.h"

namespace ipc_detail {

class CWaitSet;

enum class AcceptResult { ACCEPTED, NONE, SHORT_OF_RESOURCES };

class CListener {
 public:
  CListener();
  // What the endpoint's claim made (endpoint_claim.h).
  explicit CListener(ListenerHandle handle);
  CListener(CListener&&) noexcept;
  CListener& operator=(CListener&&) noexcept;
  ~CListener();

  // On the receive thread before its first wait (on Windows: ties the instances to its port and
  // starts listening). False when it cannot serve.
  bool Start(CWaitSet& waitSet);
  // The next waiting connection. SHORT_OF_RESOURCES: one waits but cannot be taken, for want of
  // descriptors or memory (on Windows: no other instance could be made to keep the name alive).
  AcceptResult Accept(CStream& stream);
  // Turns away the connection that could not be taken, which tells its sender at once.
  void Shed();
  void Close();

  ListenerHandle& Handle() { return handle; }
  const ListenerHandle& Handle() const { return handle; }

 private:
  ListenerHandle handle;
};

}  // namespace ipc_detail
