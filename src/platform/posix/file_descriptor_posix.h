// An owned POSIX file descriptor. Shared by the POSIX backend files.
#pragma once

#include <unistd.h>

namespace platform::posix {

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
