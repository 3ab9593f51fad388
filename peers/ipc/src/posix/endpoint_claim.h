// The claim on an endpoint id: the lock file "<id>.lock" in the endpoint folder, held with flock
// for as long as the endpoint is registered, and the listening socket "<id>.sock" beside it.
#pragma once

#include <string>

#include "listener.h"
#include "unique_fd.h"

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
  std::string socketPath;
  CUniqueFd lockFd;
};

}  // namespace ipc_detail
