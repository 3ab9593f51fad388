#include "platform/win32/windows_api.h"
#include "platform/file_system.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {

BOOL MoveFile(const std::u16string& from, const std::u16string& to) {
  std::wstring source;
  std::wstring target;
  if (!win32::ToWidePath(from, source) || !win32::ToWidePath(to, target)) return FALSE;
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target itself.
  return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED) ? TRUE : FALSE;
}

}  // namespace platform
