#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include <stdlib.h>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/posix/native_path_posix.h"

namespace platform {

std::u16string CanonicalPath(const std::u16string& path) {
  std::string native;
  if (!posix::ToNativePath(path, native)) return {};
  // realpath with a null buffer allocates one of the right size.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) {
    SetLastErrorFromErrno(errno);
    return {};
  }
  return posix::FromNativePath(resolved.get());
}

}  // namespace platform
