// A named mutex is a lock file in a folder private to the user, locked with flock. The kernel
// drops the lock when the last descriptor of its open file description closes, so a process that
// dies (kill -9 included) releases it. The lock file itself stays: removing it would race with a
// process that has just opened it.
//
// Folder: $XDG_RUNTIME_DIR when it is a folder of this user, else "nuvo-<uid>" (mode 0700) in
// the temp folder. Descriptors are close-on-exec; a child made by fork() without exec shares the
// parent's lock.
#include "platform/named_mutex.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/posix/file_descriptor_posix.h"

namespace platform {
namespace {

using posix::CFileDescriptor;

// Opens path as a folder that belongs to this user and nobody else can write to; a symbolic
// link is refused. -1 with the last error set otherwise.
int OpenPrivateFolder(const std::string& path, bool mayFixMode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (!mayFixMode || ::fchmod(fd, S_IRWXU) != 0) {
      ::close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return -1;
    }
  }
  return fd;
}

int OpenLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const int fd = OpenPrivateFolder(runtime, false);
    if (fd >= 0) return fd;
  }
  std::string folder = WideToUtf8(GetTempFolder());
  folder += "nuvo-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return -1;
  }
  return OpenPrivateFolder(folder, true);
}

// Every UTF-16 unit outside [A-Za-z0-9_.-] becomes "%XXXX", so that no name can reach outside
// the folder or collide with another name.
std::string LockFileName(const std::u16string& name) {
  std::string file = "mutex-";
  for (char16_t unit : name) {
    const bool plain = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
                       (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u'.' ||
                       unit == u'-';
    if (plain) {
      file += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "%%%04X", static_cast<unsigned>(unit));
      file += escaped;
    }
  }
  return file + ".lock";
}

}  // namespace

struct CNamedMutex::Impl {
  CFileDescriptor lockFile;
  bool valid = false;
  bool alreadyExisted = false;
};

CNamedMutex::CNamedMutex(const std::u16string& name) : impl(std::make_unique<Impl>()) {
  CFileDescriptor folder(OpenLockFolder());
  if (!folder.IsOpen()) return;
  const std::string fileName = LockFileName(name);
  impl->lockFile.Reset(::openat(folder.Get(), fileName.c_str(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!impl->lockFile.IsOpen()) {
    SetLastErrorFromErrno(errno);
    return;
  }
  int rc;
  do {
    rc = ::flock(impl->lockFile.Get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    impl->lockFile.Reset();
    if (error == EWOULDBLOCK) {
      // As CreateMutexW: a valid handle to a mutex someone else owns.
      impl->valid = true;
      impl->alreadyExisted = true;
      SetLastError(ERROR_ALREADY_EXISTS);
    } else {
      SetLastErrorFromErrno(error);
    }
    return;
  }
  impl->valid = true;
  SetLastError(ERROR_SUCCESS);
}

CNamedMutex::~CNamedMutex() = default;

bool CNamedMutex::IsValid() const { return impl->valid; }

bool CNamedMutex::AlreadyExisted() const { return impl->alreadyExisted; }

}  // namespace platform
