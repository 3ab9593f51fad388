/*
 * Owns the descriptor of a working file, at most one at a time: opening another closes the
 * previous one, and error keeps the system code of a failed open or size query. Claim opens and
 * locks the file; MoveInto checks its size, closes it and gives it the final name.
 */
#include "transfer/working_file_handle.h"

#include <cerrno>

#include "transfer/file_calls.h"

namespace transfer {

namespace {

// Opens again when the name gave another file after the lock; a name that keeps changing is
// another download's doing.
constexpr int CLAIM_TRIES = 3;

}  // namespace

CWorkingFileHandle::CWorkingFileHandle(const std::string& path) : path(path) {
  Open(files::OpenForWrites(path));
}

CWorkingFileHandle::~CWorkingFileHandle() { Close(); }

bool CWorkingFileHandle::Open(int opened) {
  Close();
  fd = opened;
  error = fd < 0 ? errno : 0;
  return fd >= 0;
}

WorkingFileClaim CWorkingFileHandle::Claim(const std::string& name) {
  path = name;
  for (int attempt = 0; attempt < CLAIM_TRIES; ++attempt) {
    if (!Open(files::OpenForWrites(path))) return WorkingFileClaim::OPEN_FAILED;
    if (!files::TryLockExclusive(fd)) return WorkingFileClaim::BUSY;
    // The lock counts only if the path still leads to the locked file. TAKEN and BUSY both leave
    // the descriptor open.
    if (files::IsFileAt(fd, path)) return WorkingFileClaim::TAKEN;
  }
  Close();
  return WorkingFileClaim::KEEPS_CHANGING;
}

bool CWorkingFileHandle::OpenExisting(const std::string& name) {
  path = name;
  return Open(files::OpenForReading(path));
}

std::int64_t CWorkingFileHandle::Size() {
  const std::int64_t size = fd < 0 ? -1 : files::Size(fd);
  // Without an open file no system call was made, so errno would say nothing and EBADF stands in.
  if (size < 0) error = fd < 0 ? EBADF : errno;
  return size;
}

void CWorkingFileHandle::Close() {
  if (fd >= 0) files::Close(fd);
  fd = -1;
}

WorkingFileMove CWorkingFileHandle::MoveInto(const std::string& target, std::int64_t size) {
  WorkingFileMove move;
  move.onDisk = Size();
  if (move.onDisk < 0) {
    move.step = WorkingFileMove::Step::SIZE_UNKNOWN;
    move.error = error;
    return move;
  }
  if (move.onDisk != size) {
    move.step = WorkingFileMove::Step::WRONG_SIZE;
    return move;
  }
  // The handle stays closed even when the replace fails, so another MoveInto needs the file opened
  // again first.
  Close();
  if (!files::Replace(path, target)) {
    move.step = WorkingFileMove::Step::MOVE_FAILED;
    move.error = errno;
  }
  return move;
}

bool RemoveEmptyWorkingFile(const std::string& path) {
  const int fd = files::OpenForRemoval(path);
  if (fd < 0) return false;
  // The order matters: the size is read only under the lock, and removal comes last, for an empty
  // file.
  const bool removed = files::TryLockExclusive(fd) && files::Size(fd) == 0 && files::RemoveOpened(fd, path);
  files::Close(fd);
  return removed;
}

}  // namespace transfer
