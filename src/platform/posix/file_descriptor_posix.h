// An owned POSIX file descriptor. Shared by the POSIX backend files.
#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace platform::posix {

// Writes all of data, going on after interrupted and partial writes; false on an error (errno
// tells which).
inline bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

class CFileDescriptor {
 public:
  explicit CFileDescriptor(int fd = -1) : fd(fd) {}
  ~CFileDescriptor() { Reset(); }
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;

  int Get() const { return fd; }
  bool IsOpen() const { return fd >= 0; }
  void Reset(int newFd = -1) {
    if (fd >= 0) ::close(fd);
    fd = newFd;
  }
  int Release() {
    const int owned = fd;
    fd = -1;
    return owned;
  }

 private:
  int fd;
};

}  // namespace platform::posix
