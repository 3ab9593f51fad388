// The POSIX side of the private-profile routines (platform/ini_backend.h): UTF-8 with LF for a
// file without a byte-order mark, read-only as the owner-write bit, the file's mode kept.
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini_backend.h"
#include "platform/last_error.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/replacement_file_posix.h"

namespace platform::ini {

ReadResult ReadWholeFile(const std::u16string& filePath, std::string& content) {
  std::string path;
  if (!posix::ToNativePath(filePath, path)) return ReadResult::FAILED;
  posix::CFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) {
    const int error = errno;
    SetLastErrorFromErrno(error);
    return error == ENOENT ? ReadResult::MISSING : ReadResult::FAILED;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return ReadResult::FAILED;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return ReadResult::FAILED;
    }
    if (got == 0) return ReadResult::OK;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

// Writes go through a symbolic link to the file it names, as they would on Windows.
std::optional<std::u16string> WriteTarget(const std::u16string& filePath) {
  std::string path;
  if (!posix::ToNativePath(filePath, path)) return std::nullopt;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::u16string target = posix::FromNativePath(resolved);
      std::free(resolved);
      return target;
    }
  }
  return filePath;
}

bool ReplaceWholeFile(const std::u16string& filePath, bool exists, std::string_view content) {
  std::string path;
  if (!posix::ToNativePath(filePath, path)) return false;
  struct stat info {};
  exists = exists && ::stat(path.c_str(), &info) == 0;
  // Read-only is the owner-write bit; a read-only file is not rewritten.
  if (exists && (info.st_mode & S_IWUSR) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  posix::CReplacementFile replacement(path);
  if (!replacement.Open()) return false;
  if (exists && !replacement.SetMode(info.st_mode & 07777)) return false;
  return replacement.Write(content) && replacement.Commit();
}

PlainFormat PlainFileFormat() { return {Encoding::UTF8, u"\n"}; }

}  // namespace platform::ini
