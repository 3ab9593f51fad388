// Files and folders. Read-only is the owner-write bit, and as on Windows a read-only file is
// neither deleted nor replaced until the bit is set again. Delete-at-restart appends the path
// to the per-user list "<app data>/NuvoGame5/pending-delete.txt", one UTF-8 path per line, for
// the next session to work through.
#include "platform/file_system.h"

#include <cerrno>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/path.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/replacement_file_posix.h"

namespace platform {
namespace {

using posix::CFileDescriptor;
using posix::WriteAll;

bool Native(const std::u16string& path, std::string& native) {
  return posix::ToNativePath(path, native);
}

// Looks through symbolic links, so it describes what a link points to and fails on a dangling one.
// StatEntry below describes the link itself.
bool StatFollowing(const std::u16string& path, struct stat& info) {
  std::string native;
  if (!Native(path, native)) return false;
  if (::stat(native.c_str(), &info) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool StatEntry(const std::string& native, struct stat& info) {
  if (::lstat(native.c_str(), &info) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

BOOL Fail(int error) {
  SetLastErrorFromErrno(error);
  return FALSE;
}

// An existing read-only entry at native refuses to be replaced or deleted.
bool IsProtected(const std::string& native) {
  struct stat info {};
  // Links and folders are left out, and an entry that cannot be looked up counts as unprotected;
  // the operation that follows then reports its own error.
  return ::lstat(native.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) &&
         !S_ISDIR(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

// Copies a regular file's bytes, mode and modification time into a replacement of to.
BOOL CopyRegularFile(const std::string& from, const std::string& to) {
  CFileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.IsOpen()) return Fail(errno);
  struct stat info {};
  if (::fstat(source.Get(), &info) != 0) return Fail(errno);
  // Checked on the open descriptor, so the answer holds for the very file that is read.
  if (!S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (IsProtected(to)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  posix::CReplacementFile target(to);
  if (!target.Open()) return FALSE;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(source.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (got == 0) break;
    if (!WriteAll(target.Descriptor(), buffer, static_cast<std::size_t>(got))) return Fail(errno);
  }
  // Set after the last write, because each write moves the modification time on.
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(target.Descriptor(), times);
  // 07777 takes the set-id and sticky bits along with the permissions, so a copy of a read-only
  // file is read-only too. Done after the data and before Commit, which comes last.
  if (!target.SetMode(info.st_mode & 07777)) return FALSE;
  return target.Commit() ? TRUE : FALSE;
}

}  // namespace

// A dangling symbolic link exists here, while IsDirectory and IsRegularFile answer FALSE for it.
BOOL PathFileExists(const std::u16string& path) {
  std::string native;
  struct stat info {};
  return Native(path, native) && StatEntry(native, info) ? TRUE : FALSE;
}

BOOL IsDirectory(const std::u16string& path) {
  struct stat info {};
  return StatFollowing(path, info) && S_ISDIR(info.st_mode) ? TRUE : FALSE;
}

BOOL IsRegularFile(const std::u16string& path) {
  struct stat info {};
  return StatFollowing(path, info) && S_ISREG(info.st_mode) ? TRUE : FALSE;
}

BOOL IsSymbolicLink(const std::u16string& path) {
  std::string native;
  struct stat info {};
  return Native(path, native) && StatEntry(native, info) && S_ISLNK(info.st_mode) ? TRUE : FALSE;
}

// Fills entries only after the whole folder was read; on failure the vector is left empty, never
// partly filled. The names come in the order readdir gives them, without "." and "..".
BOOL ListDirectory(const std::u16string& folder, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  std::string native;
  if (!Native(folder, native)) return FALSE;
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  // On success the stream owns fd and closedir closes it. On failure fd still belongs to this
  // function and is closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  std::vector<DirectoryEntry> listed;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared here and after each listed entry, as the calls in the loop body may set it.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry item;
    item.name = posix::FromNativePath(name);
    unsigned char type = entry->d_type;
    // Some file systems do not fill in d_type, so the entry is looked up. If that fails too, it is
    // listed with both flags false.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // Sockets, devices and the like become DT_REG here, which matters little since only the
        // folder and link flags are passed on.
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
      }
    }
    // A link to a folder is a link: callers walking a tree must not follow it by mistake.
    item.isDirectory = type == DT_DIR;
    item.isSymbolicLink = type == DT_LNK;
    listed.push_back(std::move(item));
    errno = 0;
  }
  // Kept before closedir, which may overwrite errno.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return Fail(error);
  entries = std::move(listed);
  return TRUE;
}

BOOL CreateDirectory(const std::u16string& path) {
  std::string native;
  if (!Native(path, native)) return FALSE;
  if (::mkdir(native.c_str(), 0777) != 0) {
    // For mkdir, ENOENT means that a parent folder is missing, so it is reported as a path error.
    // Parents are not created.
    if (errno == ENOENT) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    return Fail(errno);
  }
  return TRUE;
}

// rmdir removes empty folders only; one with content fails and stays as it is.
BOOL RemoveDirectory(const std::u16string& path) {
  std::string native;
  if (!Native(path, native)) return FALSE;
  return ::rmdir(native.c_str()) == 0 ? TRUE : Fail(errno);
}

BOOL DeleteFile(const std::u16string& path) {
  std::string native;
  if (!Native(path, native)) return FALSE;
  // unlink asks for write permission on the folder, not on the file, so the read-only rule must be
  // enforced before it.
  if (IsProtected(native)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return ::unlink(native.c_str()) == 0 ? TRUE : Fail(errno);
}

// A plain rename where possible, which swaps the target in one step. Only EXDEV leads to the copy,
// and there the source is removed last, so a failed copy leaves it in place.
BOOL MoveFileReplace(const std::u16string& from, const std::u16string& to) {
  std::string source;
  std::string target;
  if (!Native(from, source) || !Native(to, target)) return FALSE;
  if (IsProtected(target)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::rename(source.c_str(), target.c_str()) == 0) return TRUE;
  if (errno != EXDEV) return Fail(errno);
  // Across file systems a regular file is copied, then the original removed.
  struct stat info {};
  if (!StatEntry(source, info)) return FALSE;
  // Folders, links and special files are not moved across file systems; the caller gets the EXDEV
  // error.
  if (!S_ISREG(info.st_mode)) return Fail(EXDEV);
  if (!CopyRegularFile(source, target)) return FALSE;
  // If the source cannot be removed the call fails although the target is already complete, and
  // both files exist.
  return ::unlink(source.c_str()) == 0 ? TRUE : Fail(errno);
}

BOOL CopyFileReplace(const std::u16string& from, const std::u16string& to) {
  std::string source;
  std::string target;
  if (!Native(from, source) || !Native(to, target)) return FALSE;
  return CopyRegularFile(source, target);
}

// FALSE also stands for a path that cannot be looked up; the last error is then set.
BOOL IsReadOnly(const std::u16string& path) {
  struct stat info {};
  return StatFollowing(path, info) && (info.st_mode & S_IWUSR) == 0 ? TRUE : FALSE;
}

BOOL SetReadOnly(const std::u16string& path, bool readOnly) {
  std::string native;
  struct stat info {};
  if (!Native(path, native) || !StatFollowing(path, info)) return FALSE;
  mode_t mode = info.st_mode & 07777;
  // Setting clears all three write bits, clearing gives back the owner's alone: 0664 becomes 0444,
  // then 0644. Both stat and chmod follow a link, so the mode read and the mode changed belong to
  // the same file.
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return ::chmod(native.c_str(), mode) == 0 ? TRUE : Fail(errno);
}

BOOL DeleteFileAtRestart(const std::u16string& path) {
  std::string native;
  if (!Native(path, native)) return FALSE;
  // One path per line: a name with a line break would read back as two other paths.
  if (native.find_first_of("\r\n") != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string appData = GetAppDataFolder();
  if (appData.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::u16string folder = JoinPath(appData, u"NuvoGame5");
  std::string nativeAppData;
  std::string nativeFolder;
  if (!Native(appData, nativeAppData) || !Native(folder, nativeFolder)) return FALSE;
  ::mkdir(nativeAppData.c_str(), 0700);
  // A folder that is already there is fine. The result of the mkdir above needs no check: if the
  // parent is still missing, this call fails with ENOENT.
  if (::mkdir(nativeFolder.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno);
  const std::string list = nativeFolder + "/pending-delete.txt";
  // O_NOFOLLOW refuses a symbolic link in the list's place, and 0600 keeps a new list private to
  // the user.
  CFileDescriptor fd(::open(list.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                            0600));
  if (!fd.IsOpen()) return Fail(errno);
  const std::string line = native + "\n";
  // One write with O_APPEND: lines from two processes never interleave.
  return WriteAll(fd.Get(), line.data(), line.size()) ? TRUE : Fail(errno);
}

BOOL ReadWholeFile(const std::u16string& path, std::vector<std::uint8_t>& data) {
  data.clear();
  std::string native;
  if (!Native(path, native)) return FALSE;
  CFileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return Fail(errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Fail(errno);
  if (!S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Gathered in a separate vector so that a read error halfway leaves data empty.
  std::vector<std::uint8_t> content;
  // The size only saves reallocations. The loop reads to the real end, so a file that grew or
  // shrank meanwhile is still taken as it is.
  content.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (got == 0) break;
    content.insert(content.end(), buffer, buffer + got);
  }
  data = std::move(content);
  return TRUE;
}

}  // namespace platform
