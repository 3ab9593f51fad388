#include "transfer/working_file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace transfer {

CWorkingFileHandle::CWorkingFileHandle(const std::string& path)
    : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
  if (fd < 0) error = errno;
}

CWorkingFileHandle::~CWorkingFileHandle() { Close(); }

std::int64_t CWorkingFileHandle::Size() {
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    error = fd < 0 ? EBADF : errno;
    return -1;
  }
  return static_cast<std::int64_t>(status.st_size);
}

void CWorkingFileHandle::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace transfer
