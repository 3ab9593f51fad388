#include "working_file.h"

#include <cerrno>
#include <system_error>

#include "open_std_file.h"
#include "path_text.h"
#include "transfer/file_calls.h"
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
    const int error = errno;
    transfer::files::Close(fd);
    return Fail(error);
  }
  errno = 0;
  file.reset(OpenStdFile(fd));
  if (!file) {
    const int error = errno;
    transfer::files::Close(fd);
    return Fail(error);
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return Fail(errno);
  return true;
}

bool CWorkingFile::Write(const char* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, file.get()) != size) return Fail(errno);
  return true;
}

bool CWorkingFile::Flush() {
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
  std::FILE* closing = file.release();
  if (closing != nullptr && std::fclose(closing) != 0) return Fail(errno);
  std::error_code failure;
  const auto onDisk = std::filesystem::file_size(path, failure);
  if (failure) return Fail(failure.value());
  if (onDisk != static_cast<std::uintmax_t>(size)) {
    error = "the downloaded file has " + std::to_string(onDisk) + " of " + std::to_string(size) +
            " bytes";
    return false;
  }
  std::filesystem::rename(path, target, failure);
  if (failure) {
    error = "cannot move " + PathText(path) + " to " + PathText(target) + " (" +
            ErrorText(failure.value()) + ")";
    return false;
  }
  return true;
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
