// The entry itself (FILE_FLAG_OPEN_REPARSE_POINT: a final link is not followed); its owner is
// compared with the process token's user and its default owner (files an administrator makes
// belong to the Administrators group).
#include "platform/file_entry.h"

#include "platform/win32/windows_api.h"
#include <aclapi.h>

#include <memory>
#include <vector>

#include "platform/win32/file_handle_win32.h"
#include "platform/win32/open_for_reading_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

std::vector<std::uint8_t> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  win32::CFileHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<std::uint8_t> data(size);
  if (size == 0 || !::GetTokenInformation(token, kind, data.data(), size, &size)) return {};
  return data;
}

bool OwnedByCaller(HANDLE entry) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::unique_ptr<void, LocalFreeDeleter> freed(descriptor);
  if (owner == nullptr) return false;
  const std::vector<std::uint8_t> user = TokenInformation(TokenUser);
  if (!user.empty() &&
      ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) {
    return true;
  }
  const std::vector<std::uint8_t> defaultOwner = TokenInformation(TokenOwner);
  return !defaultOwner.empty() &&
         ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner);
}

}  // namespace

BOOL GetFileEntryInfo(const std::u16string& path, FileEntryInfo& info) {
  info = FileEntryInfo{};
  std::wstring wide;
  if (!win32::ToWidePath(path, wide)) return FALSE;
  win32::CFileHandle entry(::CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry.IsOpen()) return FALSE;
  BY_HANDLE_FILE_INFORMATION details{};
  if (!::GetFileInformationByHandle(entry.Get(), &details)) return FALSE;
  const bool link = (details.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info.isRegularFile = !link && win32::IsRegularFileHandle(entry.Get());
  info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(details.nFileSizeHigh) << 32) |
                                        details.nFileSizeLow);
  info.ownedByCaller = OwnedByCaller(entry.Get());
  return TRUE;
}

}  // namespace platform
