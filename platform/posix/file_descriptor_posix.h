// An owned POSIX file descriptor. Shared by the POSIX backend files.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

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

// Reads exactly length bytes at offset of a file of fileSize bytes; false when the range is not
// wholly inside the file or the read fails. Never reads past fileSize, whatever a header claims.
inline bool ReadExactAt(int fd, std::uint64_t fileSize, std::uint64_t offset, void* out,
                        std::size_t length) {
  if (offset > fileSize || length > fileSize - offset) return false;
  auto* bytes = static_cast<char*>(out);
  while (length > 0) {
    const ssize_t got = ::pread(fd, bytes, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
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
