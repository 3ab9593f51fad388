// The receiving side of an endpoint.
#pragma once

#include "ipc/ipc_data.h"

class IIPCHandler {
 public:
  // Called for each message sent to the registered endpoint, on the thread that registered it,
  // from that thread's message loop. The result is the reply (sent back only when the sender
  // waits for one).
  virtual CIPCData OnReceive(const CIPCData& message) = 0;

 protected:
  ~IIPCHandler() = default;
};
