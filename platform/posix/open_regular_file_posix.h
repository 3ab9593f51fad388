// The rule by which a file that someone else may have put in place is opened: the open never
// blocks (a FIFO with no peer, a device) and only a regular file is accepted, so a planted FIFO,
// device, socket or folder fails at once instead of wedging the caller. Header only: the
// download peers, which stay free of the platform library, open their working files by it too.
#pragma once

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform::posix {

enum class LinkRule { FOLLOW, REFUSE_LINK };

// A descriptor (close-on-exec, blocking again for reads and writes) and what it is in info, or
// -1 with errno set: EISDIR for a folder, ENXIO for a FIFO, device or socket, ELOOP when links
// are refused and the last component is one. flags are open's access and creation flags; they
// must not hold O_TRUNC, which would cut a file before it was looked at.
inline int OpenRegularFile(const char* path, int flags, mode_t mode, LinkRule links,
                           struct stat& info) {
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == LinkRule::REFUSE_LINK) flags |= O_NOFOLLOW;
  const int fd = ::open(path, flags, mode);
  if (fd < 0) return -1;
  const auto refuse = [fd](int error) {
    ::close(fd);
    errno = error;
    return -1;
  };
  if (::fstat(fd, &info) != 0) return refuse(errno);
  if (!S_ISREG(info.st_mode)) return refuse(S_ISDIR(info.st_mode) ? EISDIR : ENXIO);
  // Regular files never block; the flag only mattered for the open itself.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(errno);
  return fd;
}

}  // namespace platform::posix
