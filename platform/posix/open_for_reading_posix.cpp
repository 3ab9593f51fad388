#include "platform/posix/open_for_reading_posix.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform::posix {

int OpenRegularFileForReading(const std::string& nativePath, LinkRule links) {
  struct stat info {};
  return OpenRegularFile(nativePath.c_str(), O_RDONLY, 0, links, info);
}

std::string OpenFailureText(int error) {
  switch (error) {
    case EISDIR: return "a folder, not a regular file";
    case ENXIO: return "not a regular file (a FIFO, device or socket)";
    case ELOOP: return "a symbolic link, which is not accepted here";
    default: break;
  }
  char buffer[256] = {};
  const auto text = [&](auto result) -> std::string {
    if constexpr (std::is_same_v<decltype(result), char*>) return result;
    else return result == 0 ? buffer : "unknown error";
  };
  return text(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace platform::posix
