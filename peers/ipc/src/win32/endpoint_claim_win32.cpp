#include "endpoint_claim.h"

#include <string>

#include "failure.h"
#include "pipe_names.h"
#include "system_error_text.h"

namespace ipc_detail {

bool CEndpointClaim::Claim(unsigned int id, CListener& listener) {
  CPrivateSecurity security;
  if (!security.Make()) {
    return Fail("cannot make the security descriptor of endpoint " + std::to_string(id) +
                " (the user's SID cannot be read): " + SystemErrorText(::GetLastError()));
  }
  std::wstring lockName = LockName(id);
  // A mutex that exists already is another registrant's, in this process or another; one made
  // by another user cannot be opened at all. Either way the id is taken.
  CUniqueHandle mutex(::CreateMutexW(security.Attributes(), FALSE, lockName.c_str()));
  DWORD error = ::GetLastError();
  if (!mutex.Valid() && error != ERROR_ACCESS_DENIED) {
    return Fail("cannot create the lock " + Printable(lockName) + ": " + SystemErrorText(error));
  }
  if (!mutex.Valid() || error == ERROR_ALREADY_EXISTS) {
    return Fail("endpoint " + std::to_string(id) + " is held by another process");
  }
  std::wstring pipeName = PipeName(id);
  CUniqueHandle pipe = MakePipeInstance(pipeName, security.Attributes(), true);
  if (!pipe.Valid()) {
    error = ::GetLastError();
    // Holding the lock, an instance of the name is not ours: someone else squats it.
    return Fail("cannot listen on " + Printable(pipeName) + ": " + SystemErrorText(error));
  }
  lock = std::move(mutex);
  listener = CListener(std::move(pipeName), std::move(pipe));
  return true;
}

}  // namespace ipc_detail
