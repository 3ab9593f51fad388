/*
 * Builds names for kernel objects in the session's Local namespace, each made of a kind, a scope
 * and an escaped caller-supplied name. The scope is the user's SID, looked up once, for names
 * shared by that user's processes, or the process id for names tied to one process.
 */
#include "platform/win32/kernel_object_name_win32.h"

#include <cwchar>
#include <vector>

#include "platform/win32/kernel_handle_win32.h"

#include <sddl.h>

namespace platform::win32 {
namespace {

// The SID of the user the process runs as, in its "S-1-5-..." form; empty on failure.
std::wstring CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  CKernelHandle token(raw);
  // The first call has no buffer and fails by design; it only reports the size to allocate.
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text)) return {};
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

}  // namespace

std::wstring EscapeObjectName(std::u16string_view name) {
  std::wstring escaped;
  for (char16_t unit : name) {
    // The percent sign is itself escaped, so different names stay different, and a backslash,
    // which separates namespaces, becomes %005C.
    const bool plain = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
                       (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u'.' ||
                       unit == u'-';
    if (plain) {
      escaped += static_cast<wchar_t>(unit);
    } else {
      wchar_t code[8];
      std::swprintf(code, 8, L"%%%04X", static_cast<unsigned>(unit));
      escaped += code;
    }
  }
  return escaped;
}

std::wstring PerUserObjectName(std::wstring_view kind, std::u16string_view name) {
  static const std::wstring sid = CurrentUserSid();
  // Without a SID the name would not tell users apart, so an empty one is returned instead.
  if (sid.empty()) return {};
  return L"Local\\" + std::wstring(kind) + L"-" + sid + L"-" + EscapeObjectName(name);
}

std::wstring PerProcessObjectName(std::wstring_view kind, std::u16string_view name) {
  return L"Local\\" + std::wstring(kind) + L"-" + std::to_wstring(::GetCurrentProcessId()) +
         L"-" + EscapeObjectName(name);
}

}  // namespace platform::win32
