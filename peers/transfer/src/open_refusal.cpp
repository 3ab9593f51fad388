#include "transfer/open_refusal.h"

#include <cerrno>

#include "transfer/file_calls.h"

namespace transfer {

std::optional<RefusedName> FirstRefusedName(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const int fd = files::OpenForReading(path);
    if (fd >= 0) {
      files::Close(fd);
      continue;
    }
    if (errno != ENOENT) return RefusedName{path, errno};
  }
  return std::nullopt;
}

std::string RefusedOpenReason(const std::string& path, int error) {
  if (error == ENXIO) return "not a regular file: " + path;
  if (error == ELOOP) return "a symbolic link, which is not accepted here: " + path;
  return {};
}

}  // namespace transfer
