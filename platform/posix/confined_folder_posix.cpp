// Folder descriptors walked with openat(O_NOFOLLOW); every later step is relative to the held
// descriptor, so no path is resolved again.
#include "platform/confined_folder.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/posix/native_path_posix.h"

namespace platform {
namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool NativeName(const std::u16string& name, std::string& native) {
  if (!posix::ToNativePath(name, native) || native == "." || native == ".." ||
      native.find('/') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// What is at name in folder, links not followed.
FolderWalk OpenBelow(int folder, const std::string& name, FolderCreation creation, int& opened) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    opened = ::openat(folder, name.c_str(), FOLDER_FLAGS);
    if (opened >= 0) return FolderWalk::OPENED;
    const int error = errno;
    struct stat info {};
    const bool exists = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(info.st_mode)) return FolderWalk::THROUGH_LINK;
    const bool inTheWay = exists && !S_ISDIR(info.st_mode);
    if (creation == FolderCreation::OPEN_ONLY ||
        (inTheWay && creation != FolderCreation::CREATE_REPLACING_FILES)) {
      SetLastErrorFromErrno(inTheWay ? ENOTDIR : error);
      return FolderWalk::FAILED;
    }
    if (inTheWay && ::unlinkat(folder, name.c_str(), 0) != 0) {
      SetLastErrorFromErrno(errno);
      return FolderWalk::FAILED;
    }
    if (::mkdirat(folder, name.c_str(), 0755) != 0 && errno != EEXIST) {
      SetLastErrorFromErrno(errno);
      return FolderWalk::FAILED;
    }
  }
  SetLastErrorFromErrno(errno);
  return FolderWalk::FAILED;
}

}  // namespace

CConfinedFolder::~CConfinedFolder() {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

CConfinedFolder::CConfinedFolder(CConfinedFolder&& other) noexcept : handle(other.handle) {
  other.handle = -1;
}

CConfinedFolder& CConfinedFolder::operator=(CConfinedFolder&& other) noexcept {
  if (this != &other) {
    if (handle >= 0) ::close(static_cast<int>(handle));
    handle = other.handle;
    other.handle = -1;
  }
  return *this;
}

FolderWalk CConfinedFolder::OpenRoot(const std::u16string& root) {
  std::string native;
  if (!posix::ToNativePath(root, native)) return FolderWalk::FAILED;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const int fd = ::open(native.c_str(), FOLDER_FLAGS);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (::lstat(native.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return FolderWalk::THROUGH_LINK;
    }
    SetLastErrorFromErrno(error);
    return FolderWalk::FAILED;
  }
  *this = CConfinedFolder();
  handle = fd;
  return FolderWalk::OPENED;
}

FolderWalk CConfinedFolder::Enter(const std::vector<std::u16string>& components,
                                  FolderCreation creation, CConfinedFolder& result) const {
  if (handle < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FolderWalk::FAILED;
  }
  CConfinedFolder current;
  current.handle = ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
  if (current.handle < 0) {
    SetLastErrorFromErrno(errno);
    return FolderWalk::FAILED;
  }
  for (const std::u16string& component : components) {
    std::string name;
    if (!NativeName(component, name)) return FolderWalk::FAILED;
    int next = -1;
    const FolderWalk step = OpenBelow(static_cast<int>(current.handle), name, creation, next);
    if (step != FolderWalk::OPENED) return step;
    CConfinedFolder entered;
    entered.handle = next;
    current = std::move(entered);
  }
  result = std::move(current);
  return FolderWalk::OPENED;
}

std::FILE* CConfinedFolder::CreateNewFile(const std::u16string& name) const {
  std::string native;
  if (!NativeName(name, native)) return nullptr;
  const int fd = ::openat(static_cast<int>(handle), native.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    SetLastErrorFromErrno(errno);
    ::unlinkat(static_cast<int>(handle), native.c_str(), 0);
    ::close(fd);
  }
  return stream;
}

BOOL CConfinedFolder::RenameReplace(const std::u16string& from, const std::u16string& to) const {
  std::string nativeFrom;
  std::string nativeTo;
  if (!NativeName(from, nativeFrom) || !NativeName(to, nativeTo)) return FALSE;
  const int fd = static_cast<int>(handle);
  if (::renameat(fd, nativeFrom.c_str(), fd, nativeTo.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL CConfinedFolder::RemoveFile(const std::u16string& name) const {
  std::string native;
  if (!NativeName(name, native)) return FALSE;
  if (::unlinkat(static_cast<int>(handle), native.c_str(), 0) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

}  // namespace platform
