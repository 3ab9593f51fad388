#include "platform/known_folders.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/path.h"
#include "platform/posix/native_path_posix.h"

namespace platform {
namespace {

std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment value that names an absolute folder; relative values are ignored as the XDG
// base-directory rules require.
std::string AbsoluteFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::string HomeFolder() {
  std::string home = AbsoluteFromEnvironment("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::u16string GetExecutablePath() {
  std::vector<char> buffer(4096);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      SetLastErrorFromErrno(errno);
      return {};
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return posix::FromNativePath(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
    }
    buffer.resize(buffer.size() * 2);
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return {};
}

std::u16string GetAppDataFolder() {
  std::string folder = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
  if (folder.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    folder = StripTrailingSeparators(home) + "/.config";
  }
  return posix::FromNativePath(StripTrailingSeparators(folder));
}

std::u16string GetTempFolder() {
  std::string folder = AbsoluteFromEnvironment("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  folder = StripTrailingSeparators(folder);
  if (folder.back() != '/') folder += '/';
  return posix::FromNativePath(folder);
}

std::u16string CreateUniqueTempFile(const std::u16string& folder, const std::u16string& prefix) {
  // A prefix is a name, never a path of its own.
  if (prefix.find(u'/') != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  std::string nativeFolder;
  if (!posix::ToNativePath(folder, nativeFolder)) return {};
  std::string nativePrefix;
  if (!prefix.empty() && !posix::ToNativePath(prefix, nativePrefix)) return {};
  std::string pattern = StripTrailingSeparators(nativeFolder);
  if (pattern.back() != '/') pattern += '/';
  pattern += nativePrefix + "XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return {};
  }
  ::close(fd);
  return posix::FromNativePath(pattern);
}

}  // namespace platform
