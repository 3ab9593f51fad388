// The claim on an endpoint id: the mutex Local\nuvo-ipc-<SID>-<id>, owned by the user, which
// exists for as long as the endpoint is registered (the system removes it with its process),
// and the first instance of the pipe \\.\pipe\nuvo-ipc-<SID>-s<session>-<id>. The mutex is the
// lock: the pipe alone cannot be one, since Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE for pipes
// of unlimited instances.
#pragma once

#include "listener.h"
#include "unique_handle.h"

namespace ipc_detail {

enum class ClaimCheck { HELD, NOT_HELD, UNKNOWN };

// Whether endpoint id is registered by a process of this user in this session: its lock exists
// and the user owns it. A pipe of the endpoint's name proves nothing, since any user may make
// one once the endpoint is gone and keep it busy; a lock that another user made in this session
// is not the user's. UNKNOWN: this process had no handle or memory to find out.
ClaimCheck CheckClaim(unsigned int id);

class CEndpointClaim {
 public:
  CEndpointClaim() = default;
  CEndpointClaim(const CEndpointClaim&) = delete;
  CEndpointClaim& operator=(const CEndpointClaim&) = delete;
  ~CEndpointClaim() { Release(); }

  // Takes id and makes its pipe. False, with the reason as the failure text ("endpoint N is
  // held by another process" when another registrant has it), when it cannot.
  bool Claim(unsigned int id, CListener& listener);
  // After the listener is closed: gives the id up. Idempotent.
  void Release() { lock.Reset(); }

 private:
  CUniqueHandle lock;
};

}  // namespace ipc_detail
