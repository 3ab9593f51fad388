/*
 * Writes a download through a buffered C stream and finally moves it to its target. Both opening
 * methods go through Open, which cuts the file to the wanted length and positions the stream at
 * its end. Write and Flush then use that stream, and MoveInto closes it before a separate handle
 * checks the size and renames. Failing steps return false and leave their text in error, which a
 * later success does not clear.
 */
#include "working_file.h"

#include <cerrno>
#include <system_error>

#include "open_std_file.h"
#include "path_text.h"
#include "transfer/file_calls.h"
#include "transfer/working_file_handle.h"
#include "transfer_failure.h"

CWorkingFile::CWorkingFile(std::filesystem::path path) : path(std::move(path)) {}

bool CWorkingFile::Fail(int errnoValue) {
  error = DescribeFileError(errnoValue, PathText(path));
  return false;
}

bool CWorkingFile::OpenFresh() { return Open(transfer::files::OpenForWrites(PathText(path)), 0); }

bool CWorkingFile::OpenAt(std::int64_t offset) {
  return Open(transfer::files::OpenForWrites(PathText(path)), offset);
}

bool CWorkingFile::Open(int fd, std::int64_t offset) {
  Close();
  if (fd < 0) return Fail(errno);
  // Kept to offset bytes, and written after them.
  if (!transfer::files::Truncate(fd, offset)) {
    // Saved first, since closing the descriptor may overwrite errno.
    const int error = errno;
    transfer::files::Close(fd);
    return Fail(error);
  }
  errno = 0;
  // From here the stream owns fd, and fclose closes both; until then each failure has to close fd
  // itself.
  file.reset(OpenStdFile(fd));
  if (!file) {
    const int error = errno;
    transfer::files::Close(fd);
    return Fail(error);
  }
  // Truncate leaves the position alone, so the stream is moved to the end: after OpenAt(4096) on a
  // file of 10000 bytes, the first Write lands at byte 4096.
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return Fail(errno);
  return true;
}

// Needs an open file. The stream buffers, so a full disk may show up only in a later Write, Flush
// or MoveInto.
bool CWorkingFile::Write(const char* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, file.get()) != size) return Fail(errno);
  return true;
}

bool CWorkingFile::Flush() {
  // Having nothing open counts as success, which lets MoveInto run after Close.
  if (!file) return true;
  errno = 0;
  if (std::fflush(file.get()) != 0) return Fail(errno);
  return true;
}

void CWorkingFile::Close() { file.reset(); }

bool CWorkingFile::MoveInto(const std::filesystem::path& target, std::int64_t size) {
  if (!Flush()) return false;
  // fclose reports what the last write could not place.
  errno = 0;
  // Released from the pointer so that its deleter cannot close the stream a second time.
  std::FILE* closing = file.release();
  if (closing != nullptr && std::fclose(closing) != 0) return Fail(errno);
  // By name, now that the stream is closed: the one size check and move of every download.
  transfer::CWorkingFileHandle done;
  if (!done.OpenExisting(PathText(path))) return Fail(done.Error());
  const transfer::WorkingFileMove move = done.MoveInto(PathText(target), size);
  switch (move.step) {
    case transfer::WorkingFileMove::Step::MOVED:
      return true;
    case transfer::WorkingFileMove::Step::SIZE_UNKNOWN:
      return Fail(move.error);
    case transfer::WorkingFileMove::Step::WRONG_SIZE:
      error = "the downloaded file has " + std::to_string(move.onDisk) + " of " +
              std::to_string(size) + " bytes";
      return false;
    case transfer::WorkingFileMove::Step::MOVE_FAILED:
      break;
  }
  error = "cannot move " + PathText(path) + " to " + PathText(target) + " (" +
          ErrorText(move.error) + ")";
  return false;
}

bool CWorkingFile::RemoveIfEmpty() {
  Close();
  std::error_code failure;
  // Only a file of our own name: a link there is not ours to judge by what it leads to.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, failure)) ||
      std::filesystem::file_size(path, failure) != 0 || failure) {
    return false;
  }
  return std::filesystem::remove(path, failure);
}
