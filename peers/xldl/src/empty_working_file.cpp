#include "empty_working_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "http_transfer.h"
#include "side_file.h"

namespace xldl {

void RemoveEmptyWorkingFile(const std::string& savePath) {
  const std::string workingPath = WorkingPathOf(savePath);
  const int fd = ::open(workingPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  struct stat named {};
  // Under the lock no task writes; the name must still be the file that was checked.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
      S_ISREG(opened.st_mode) && opened.st_size == 0 &&
      ::lstat(workingPath.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    RemoveSideFile(SidePathOf(savePath));
    ::unlink(workingPath.c_str());
  }
  ::close(fd);
}

}  // namespace xldl
