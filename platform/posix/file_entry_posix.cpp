/*
 * Describes one path by a single lstat, so a symbolic link is reported as itself and not as a
 * regular file.
 */
#include "platform/file_entry.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/posix/native_path_posix.h"

namespace platform {

BOOL GetFileEntryInfo(const std::u16string& path, FileEntryInfo& info) {
  // Cleared first, so a failed call leaves defaults, not an earlier result.
  info = FileEntryInfo{};
  std::string native;
  if (!posix::ToNativePath(path, native)) return FALSE;
  struct stat entry {};
  if (::lstat(native.c_str(), &entry) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  info.isRegularFile = S_ISREG(entry.st_mode);
  info.size = static_cast<std::int64_t>(entry.st_size);
  info.ownedByCaller = entry.st_uid == ::geteuid();
  return TRUE;
}

}  // namespace platform
