#include "transfer/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/posix/open_regular_file_posix.h"

namespace transfer::files {

const char PATH_SEPARATOR = '/';

bool IsPathSeparator(char c) { return c == '/'; }

namespace {

using platform::posix::LinkRule;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder the user does not own, or that everyone may write (a sticky one such as /tmp among
// them): someone else can put a name there. One that cannot be looked at counts as such.
bool OthersCanWrite(const std::string& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid() ||
         (info.st_mode & S_IWOTH) != 0;
}

// The one open of a working or side file (see file_calls.h).
int OpenWorkingName(const std::string& path, int flags) {
  const bool shared = OthersCanWrite(FolderOf(path));
  struct stat info {};
  const int fd = platform::posix::OpenRegularFile(
      path.c_str(), flags, 0644, shared ? LinkRule::REFUSE_LINK : LinkRule::FOLLOW, info);
  if (fd < 0) return -1;
  if (shared && info.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenForReading(const std::string& path) { return OpenWorkingName(path, O_RDONLY); }

int OpenForWrites(const std::string& path) { return OpenWorkingName(path, O_WRONLY | O_CREAT); }

int CreateTruncated(const std::string& path) {
  const int fd = OpenForWrites(path);
  if (fd < 0 || ::ftruncate(fd, 0) == 0) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

int CreateReplacement(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    // O_EXCL never follows a link and never opens what is there.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST || attempt > 0) return fd;
    // unlink takes the entry itself, a link or a FIFO included.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  }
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
  struct stat info {};
  return platform::posix::OpenRegularFile(path.c_str(), O_RDONLY, 0, LinkRule::REFUSE_LINK, info);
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
