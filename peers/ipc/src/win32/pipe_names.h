// Names of an endpoint's kernel objects, each carrying the user's SID so that the users of one
// machine never meet: the pipe \\.\pipe\nuvo-ipc-<SID>-s<session>-<id> and the registration
// lock Local\nuvo-ipc-<SID>-<id>. Pipe names are machine-wide, so the pipe's carries the logon
// session as well: the lock is the session's own (Local\), and so must be what it guards, or
// a second session's worker could not listen while its client reached the first session's.
#pragma once

#include <memory>
#include <string>

#include "windows_sdk.h"

namespace ipc_detail {

// Empty when the user's SID or this process's session cannot be read.
std::wstring PipeName(unsigned int id);
// The pipe of endpoint id in another session of this user (the same text with that number).
std::wstring PipeNameInSession(unsigned long session, unsigned int id);
std::wstring LockName(unsigned int id);
// The name as a person reads it in a failure text.
std::string Printable(const std::wstring& name);

// A security descriptor owned by the user that grants the user and SYSTEM everything and
// nobody else anything. Only the user can make an object owned by the user, so the owner of a
// registration lock tells whether the user made it.
class CPrivateSecurity {
 public:
  // False when the user's SID cannot be read or the descriptor cannot be made.
  bool Make();
  SECURITY_ATTRIBUTES* Attributes() { return &attributes; }

 private:
  struct CLocalFree {
    void operator()(void* memory) const { ::LocalFree(memory); }
  };
  std::unique_ptr<void, CLocalFree> descriptor;
  SECURITY_ATTRIBUTES attributes{};
};

}  // namespace ipc_detail
