/*
 * Opens regular files for reading without getting stuck on special files, and turns the resulting
 * errno into text. The type is checked on the open descriptor, not on the path, so the file
 * checked is the file later read.
 */
#include "platform/posix/open_for_reading_posix.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/file_descriptor_posix.h"

namespace platform::posix {

int OpenRegularFileForReading(const std::string& nativePath, LinkRule links) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == LinkRule::REFUSE_LINK) flags |= O_NOFOLLOW;
  CFileDescriptor file(::open(nativePath.c_str(), flags));
  if (!file.IsOpen()) return -1;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
    return -1;
  }
  // Regular files never block; the flag only mattered for the open itself.
  const int status = ::fcntl(file.Get(), F_GETFL);
  if (status < 0 || ::fcntl(file.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
  return file.Release();
}

std::string OpenFailureText(int error) {
  switch (error) {
    case EISDIR: return "a folder, not a regular file";
    case ENXIO: return "not a regular file (a FIFO, device or socket)";
    case ELOOP: return "a symbolic link, which is not accepted here";
    default: break;
  }
  char buffer[256] = {};
  // strerror_r returns char* in the GNU form, perhaps not pointing into buffer, and int in the XSI
  // form; this accepts either.
  const auto text = [&](auto result) -> std::string {
    if constexpr (std::is_same_v<decltype(result), char*>) return result;
    else return result == 0 ? buffer : "unknown error";
  };
  return text(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace platform::posix
