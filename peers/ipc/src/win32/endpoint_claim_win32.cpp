#include "endpoint_claim.h"

#include <string>
#include <vector>

#include <aclapi.h>

#include "failure.h"
#include "pipe_names.h"
#include "pipe_transport.h"
#include "system_error_text.h"
#include "user_sid.h"

namespace ipc_detail {
namespace {

// Whether the object's owner is this user.
bool OwnedByUser(HANDLE object, DWORD& error) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  error = ::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return false;
  const std::vector<BYTE>& user = OwnUserSid();
  const bool mine = owner != nullptr && !user.empty() &&
                    ::EqualSid(owner, const_cast<BYTE*>(user.data())) != FALSE;
  ::LocalFree(descriptor);
  return mine;
}

}  // namespace

ClaimCheck CheckClaim(unsigned int id) {
  const std::wstring lockName = LockName(id);
  CUniqueHandle mutex(::OpenMutexW(READ_CONTROL, FALSE, lockName.c_str()));
  DWORD error = ::GetLastError();
  // Not there, not a mutex, or another user's that refuses us.
  if (!mutex.Valid()) return IsShortOfResources(error) ? ClaimCheck::UNKNOWN : ClaimCheck::NOT_HELD;
  if (OwnedByUser(mutex.Get(), error)) return ClaimCheck::HELD;
  return IsShortOfResources(error) ? ClaimCheck::UNKNOWN : ClaimCheck::NOT_HELD;
}

bool CEndpointClaim::Claim(unsigned int id, CListener& listener) {
  CPrivateSecurity security;
  if (!security.Make()) {
    return Fail("cannot make the security descriptor of endpoint " + std::to_string(id) +
                " (the user's SID cannot be read): " + SystemErrorText(::GetLastError()));
  }
  std::wstring pipeName = PipeName(id);
  if (pipeName.empty()) {
    return Fail("cannot name endpoint " + std::to_string(id) +
                ": this process's session cannot be read");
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
  CUniqueHandle pipe = MakePipeInstance(pipeName, security.Attributes(), true);
  if (!pipe.Valid()) {
    error = ::GetLastError();
    // Holding the lock, an instance of the name is not ours: someone else squats it.
    return Fail("cannot listen on " + Printable(pipeName) + ": " + SystemErrorText(error));
  }
  handle.lock = std::move(mutex);
  listener = PipeListener(std::move(pipeName), std::move(pipe));
  return true;
}

void CEndpointClaim::Release() { handle.lock.Reset(); }

}  // namespace ipc_detail
