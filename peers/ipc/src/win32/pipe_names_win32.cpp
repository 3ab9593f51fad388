#include "pipe_names.h"

#include <sddl.h>

#include "user_sid.h"

namespace ipc_detail {
namespace {
const std::wstring PREFIX = L"nuvo-ipc-";

// The logon session of this process; false when it cannot be read.
bool OwnSession(DWORD& session) {
  static DWORD known = 0;
  static const bool read = ::ProcessIdToSessionId(::GetCurrentProcessId(), &known) != FALSE;
  session = known;
  return read;
}

}  // namespace

std::wstring PipeName(unsigned int id) {
  DWORD session = 0;
  if (OwnUserSidText().empty() || !OwnSession(session)) return {};
  return PipeNameInSession(session, id);
}

std::wstring PipeNameInSession(unsigned long session, unsigned int id) {
  return L"\\\\.\\pipe\\" + PREFIX + OwnUserSidText() + L"-s" + std::to_wstring(session) +
         L"-" + std::to_wstring(id);
}

std::wstring LockName(unsigned int id) {
  return L"Local\\" + PREFIX + OwnUserSidText() + L"-" + std::to_wstring(id);
}

std::string Printable(const std::wstring& name) {
  // The names are ASCII: a prefix, a SID and numbers.
  std::string text;
  for (wchar_t c : name) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

bool CPrivateSecurity::Make() {
  const std::wstring& sid = OwnUserSidText();
  if (sid.empty()) return false;
  // Protected, so that nothing is inherited from the creator's defaults.
  // Owned by the user even when the token's default owner is a group (Administrators).
  std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &made, nullptr)) {
    return false;
  }
  descriptor.reset(made);
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = made;
  attributes.bInheritHandle = FALSE;
  return true;
}

}  // namespace ipc_detail
