#include "platform/posix/replacement_file_posix.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"

namespace platform::posix {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetErrorForMissingFolder(int error) {
  // A missing folder is a missing path in Win32 terms.
  if (error == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else {
    SetLastErrorFromErrno(error);
  }
}

}  // namespace

CReplacementFile::CReplacementFile(std::string target) : target(std::move(target)) {}

CReplacementFile::~CReplacementFile() {
  if (!temporary.empty() && !committed) ::unlink(temporary.c_str());
}

bool CReplacementFile::Open() {
  if (NameOf(target).empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    std::string candidate = FolderOf(target) + "/." + NameOf(target) + ".tmp" + suffix;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd >= 0) {
      file.Reset(fd);
      temporary = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) {
      SetErrorForMissingFolder(errno);
      return false;
    }
  }
  SetLastErrorFromErrno(EEXIST);
  return false;
}

bool CReplacementFile::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(file.Get(), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool CReplacementFile::SetMode(mode_t mode) {
  if (::fchmod(file.Get(), mode) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool CReplacementFile::Commit() {
  if (::fsync(file.Get()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  file.Reset();
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  committed = true;
  return true;
}

}  // namespace platform::posix
