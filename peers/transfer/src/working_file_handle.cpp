#include "transfer/working_file_handle.h"

#include <cerrno>

#include "transfer/file_calls.h"

namespace transfer {

CWorkingFileHandle::CWorkingFileHandle(const std::string& path)
    : fd(files::OpenForWrites(path)) {
  if (fd < 0) error = errno;
}

CWorkingFileHandle::~CWorkingFileHandle() { Close(); }

std::int64_t CWorkingFileHandle::Size() {
  const std::int64_t size = fd < 0 ? -1 : files::Size(fd);
  if (size < 0) error = fd < 0 ? EBADF : errno;
  return size;
}

void CWorkingFileHandle::Close() {
  if (fd >= 0) files::Close(fd);
  fd = -1;
}

}  // namespace transfer
