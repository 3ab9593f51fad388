#include "transfer/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace transfer::files {

const char PATH_SEPARATOR = '/';

bool IsPathSeparator(char c) { return c == '/'; }

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenForWrites(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
}

int CreateTruncated(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::int64_t Read(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::int64_t Write(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::int64_t WriteAt(int fd, const char* data, std::size_t size, std::int64_t offset) {
  for (;;) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool Sync(int fd) { return ::fsync(fd) == 0; }

std::int64_t Size(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

bool DataRanges(int fd, std::vector<ByteRange>& ranges) {
  ranges.clear();
  const std::int64_t size = Size(fd);
  if (size < 0) return false;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  bool told = true;
  for (off_t at = 0; at < size;) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      // ENXIO: no data from here to the end. EINVAL: the file system cannot tell.
      told = errno == ENXIO;
      break;
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole <= data) {
      told = false;
      break;
    }
    ranges.push_back({data, std::min<std::int64_t>(hole, size)});
    at = hole;
  }
  const int error = errno;
  if (::lseek(fd, position, SEEK_SET) < 0) return false;
  errno = error;
  if (!told) ranges.assign(1, ByteRange{0, size});
  ranges = NormalizeRanges(std::move(ranges), size);
  return true;
}

bool Truncate(int fd, std::int64_t size) {
  // A size that is already right is left alone: ext4 takes a cut to zero as a rewrite of the
  // whole file and flushes every byte written after it at close (a quarter second per GiB for
  // a fresh working file).
  if (Size(fd) == size) return true;
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool Close(int fd) { return ::close(fd) == 0; }

bool Replace(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

bool TryLockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool IsFileAt(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int OpenForRemoval(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool RemoveOpened(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  // The name itself, not what a link put there meanwhile would lead to.
  if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

}  // namespace transfer::files
