// Names of an endpoint's kernel objects, each carrying the user's SID so that the users of one
// machine never meet: the pipe \\.\pipe\nuvo-ipc-<SID>-<id> and the registration lock
// Local\nuvo-ipc-<SID>-<id>.
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"

namespace ipc_detail {

std::wstring PipeName(unsigned int id);
std::wstring LockName(unsigned int id);
// The name as a person reads it in a failure text.
std::string Printable(const std::wstring& name);

// A security descriptor that grants the user and SYSTEM everything and nobody else anything.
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
