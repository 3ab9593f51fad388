#include "platform/environment.h"

#include <cstdlib>
#include <string>

#include "platform/posix/native_path_posix.h"

namespace platform {

std::u16string GetEnvironmentVariable(const std::u16string& name) {
  std::string native;
  if (!posix::ToNativePath(name, native)) return {};
  const char* value = std::getenv(native.c_str());
  if (value == nullptr) return {};
  return posix::FromNativePath(value);
}

}  // namespace platform
