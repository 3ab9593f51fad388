#include "pipe_names.h"

#include <sddl.h>

#include "user_sid.h"

namespace ipc_detail {
namespace {
const std::wstring PREFIX = L"nuvo-ipc-";
}  // namespace

std::wstring PipeName(unsigned int id) {
  return L"\\\\.\\pipe\\" + PREFIX + OwnUserSidText() + L"-" + std::to_wstring(id);
}

std::wstring LockName(unsigned int id) {
  return L"Local\\" + PREFIX + OwnUserSidText() + L"-" + std::to_wstring(id);
}

std::string Printable(const std::wstring& name) {
  // The names are ASCII: a prefix, a SID and a number.
  std::string text;
  for (wchar_t c : name) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

bool CPrivateSecurity::Make() {
  const std::wstring& sid = OwnUserSidText();
  if (sid.empty()) return false;
  // Protected, so that nothing is inherited from the creator's defaults.
  std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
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
