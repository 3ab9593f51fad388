// The listening side of a registered endpoint: a few instances of its named pipe wait for
// clients, each with an overlapped ConnectNamedPipe. A connected instance is handed out only
// when another one listens, so the pipe's name never vanishes while the endpoint lives (a client
// would take that for a dead endpoint).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pipe_names.h"
#include "windows_sdk.h"
#include "stream.h"
#include "unique_handle.h"

namespace ipc_detail {

class CWaitSet;

enum class AcceptResult { ACCEPTED, NONE, SHORT_OF_RESOURCES };

class CListener {
 public:
  CListener();
  // The endpoint's first pipe instance, made by its claim.
  CListener(std::wstring pipeName, CUniqueHandle firstInstance);
  CListener(CListener&&) noexcept;
  CListener& operator=(CListener&&) noexcept;
  ~CListener();

  // On the receive thread before its first wait: ties the instances to its port and starts
  // listening. False when it cannot serve.
  bool Start(CWaitSet& waitSet);
  // The next connected client. SHORT_OF_RESOURCES: one is connected but no other instance could
  // be made to keep the name alive.
  AcceptResult Accept(CStream& stream);
  // Disconnects the client that could not be taken, which tells it at once, and listens again.
  void Shed();
  // Whether a client is connected and waits to be accepted.
  bool ConnectionWaiting();
  void Close();

 private:
  struct Instance;
  bool AddInstance();
  bool Listen(Instance& instance);

  std::wstring pipeName;
  CPrivateSecurity security;
  CWaitSet* waitSet = nullptr;
  std::vector<std::unique_ptr<Instance>> instances;  // on the heap: OVERLAPPED records
};

// A new instance of the pipe, readable and writable by the user only.
CUniqueHandle MakePipeInstance(const std::wstring& name, SECURITY_ATTRIBUTES* security,
                               bool first);

}  // namespace ipc_detail
