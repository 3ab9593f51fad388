// The claim on an endpoint id, held for as long as the endpoint is registered. On POSIX the lock
// file "<id>.lock" in the endpoint folder, held with flock, and the listening socket "<id>.sock"
// beside it. On Windows the mutex Local\nuvo-ipc-<SID>-<id>, owned by the user (the system
// removes it with its process), and the first instance of the pipe
// \\.\pipe\nuvo-ipc-<SID>-s<session>-<id>; the mutex is the lock, since the pipe alone cannot be
// one: Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE for pipes of unlimited instances.
#pragma once

#include "listener.h"
#include "transport_handles.h"

namespace ipc_detail {

class CEndpointClaim {
 public:
  CEndpointClaim() = default;
  CEndpointClaim(const CEndpointClaim&) = delete;
  CEndpointClaim& operator=(const CEndpointClaim&) = delete;
  ~CEndpointClaim() { Release(); }

  // Takes id and listens on it. False, with the reason as the failure text ("endpoint N is held
  // by another process" when another registrant has it), when it cannot.
  bool Claim(unsigned int id, CListener& listener);
  // After the listener is closed: gives the id up. Idempotent.
  void Release();

 private:
  ClaimHandle handle;
};

}  // namespace ipc_detail
