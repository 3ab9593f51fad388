#include "empty_working_file.h"

#include "http_transfer.h"
#include "side_file.h"
#include "transfer/file_calls.h"

namespace xldl {

namespace files = transfer::files;

void RemoveEmptyWorkingFile(const std::string& savePath) {
  const std::string workingPath = WorkingPathOf(savePath);
  const int fd = files::OpenForRemoval(workingPath);
  if (fd < 0) return;
  // Under the lock no task writes; the name must still be the file that was checked.
  if (files::TryLockExclusive(fd) && files::Size(fd) == 0 && files::RemoveOpened(fd, workingPath)) {
    RemoveSideFile(SidePathOf(savePath));
  }
  files::Close(fd);
}

}  // namespace xldl
