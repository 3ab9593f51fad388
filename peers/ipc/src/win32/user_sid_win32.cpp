#include "user_sid.h"

#include <sddl.h>

#include "unique_handle.h"

namespace ipc_detail {
namespace {

// The TOKEN_USER record of token, or empty.
std::vector<BYTE> ReadTokenUser(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> record(size);
  if (!::GetTokenInformation(token, ::TokenUser, record.data(), size, &size)) return {};
  return record;
}

std::vector<BYTE> ReadOwnSid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  CUniqueHandle token(raw);
  std::vector<BYTE> record = ReadTokenUser(token.Get());
  if (record.empty()) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid;
  if (!::IsValidSid(sid)) return {};
  auto* first = static_cast<BYTE*>(sid);
  return std::vector<BYTE>(first, first + ::GetLengthSid(sid));
}

std::wstring SidText(const std::vector<BYTE>& sid) {
  if (sid.empty()) return {};
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text)) return {};
  std::wstring result(text);
  ::LocalFree(text);
  return result;
}

}  // namespace

const std::vector<BYTE>& OwnUserSid() {
  static const std::vector<BYTE> sid = ReadOwnSid();
  return sid;
}

const std::wstring& OwnUserSidText() {
  static const std::wstring text = SidText(OwnUserSid());
  return text;
}

bool TokenUserIs(HANDLE token, const void* sid) {
  if (sid == nullptr || !::IsValidSid(const_cast<void*>(sid))) return false;
  std::vector<BYTE> record = ReadTokenUser(token);
  if (record.empty()) return false;
  return ::EqualSid(reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid,
                    const_cast<void*>(sid)) != FALSE;
}

bool ProcessRunsAs(DWORD pid, const void* sid) {
  CUniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.Valid()) return false;
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process.Get(), TOKEN_QUERY, &raw)) return false;
  CUniqueHandle token(raw);
  return TokenUserIs(token.Get(), sid);
}

}  // namespace ipc_detail
