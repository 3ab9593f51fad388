#include "platform/file_system.h"
#include "platform/last_error.h"
#include "util/file_tree.h"

bool EnsureDirectory(const std::u16string& path) {
  if (path.empty()) return false;
  if (platform::IsDirectory(path)) return true;
  if (platform::IsSymbolicLink(path)) {
    // A link in the way is removed as a link; clearing read-only on it would change its target.
    platform::DeleteFile(path);
  } else if (platform::PathFileExists(path)) {
    platform::SetReadOnly(path, false);
    platform::DeleteFile(path);
  }
  if (platform::CreateDirectory(path)) return true;
  return platform::GetLastError() == ERROR_ALREADY_EXISTS;
}
