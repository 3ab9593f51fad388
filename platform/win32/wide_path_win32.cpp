#include "platform/win32/windows_api.h"
#include "platform/win32/wide_path_win32.h"

#include "platform/types.h"

namespace platform::win32 {
namespace {

std::size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

}  // namespace

bool ToWidePath(std::u16string_view path, std::wstring& wide) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  wide = ToWide(path);
  return true;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = LastSeparator(path);
  if (slash == std::wstring::npos) return L".";
  // "C:\name" keeps the root's separator; "\name" is the current drive's root.
  if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace platform::win32
