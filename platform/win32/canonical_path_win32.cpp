// The final path of the entry opened through every link, without the "\\?\" prefix that
// GetFinalPathNameByHandleW puts before it.
#include <string>

#include "platform/win32/windows_api.h"
#include "platform/file_system.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/open_for_reading_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

std::wstring WithoutLongPathPrefix(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
  if (path.starts_with(L"\\\\?\\") && path.size() >= 6 && path[5] == L':') return path.substr(4);
  return path;
}

}  // namespace

std::u16string CanonicalPath(const std::u16string& path) {
  std::wstring wide;
  if (!win32::ToWidePath(path, wide)) return {};
  // Folders open only with backup semantics; no access right is needed to ask for the path.
  win32::CFileHandle entry(::CreateFileW(wide.c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
  if (!entry.IsOpen()) return {};
  const std::wstring final = win32::FinalPathOf(entry.Get());
  if (final.empty()) return {};
  return win32::FromWide(WithoutLongPathPrefix(final));
}

}  // namespace platform
