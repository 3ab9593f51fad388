// Owns one file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace ipc_detail {

// Closes its descriptor when destroyed or given another, and passes ownership on by move, which
// leaves the source at -1, the value for holding nothing.
class CUniqueFd {
 public:
  CUniqueFd() = default;
  explicit CUniqueFd(int fd) : fd(fd) {}
  CUniqueFd(CUniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  CUniqueFd& operator=(CUniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd, -1));
    return *this;
  }
  CUniqueFd(const CUniqueFd&) = delete;
  CUniqueFd& operator=(const CUniqueFd&) = delete;
  ~CUniqueFd() { Reset(); }

  int Get() const { return fd; }
  bool Valid() const { return fd >= 0; }
  // newFd must not be the descriptor already held: it would be closed and then kept.
  void Reset(int newFd = -1) {
    if (fd >= 0) ::close(fd);
    fd = newFd;
  }

 private:
  int fd = -1;
};

}  // namespace ipc_detail
