#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/last_error.h"

namespace platform {

BOOL MoveFile(const std::u16string& from, const std::u16string& to) {
  const std::string source = WideToUtf8(from);
  const std::string target = WideToUtf8(to);
  // renameat2 with RENAME_NOREPLACE decides atomically; where the file system lacks it, a hard
  // link does the same (link fails on an existing target), then the source name goes.
  if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 1u) == 0) {
    return TRUE;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (::link(source.c_str(), target.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  ::unlink(source.c_str());
  return TRUE;
}

}  // namespace platform
