#include "transfer/file_calls.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

namespace transfer::files {

const char PATH_SEPARATOR = '\\';

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

namespace {

// Writers share reading and writing, not removal: nobody removes or renames a working file that
// a task holds open. Readers share everything, so that a reader never stops a replacement.
constexpr DWORD WRITER_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD READER_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A remover holds its handle for a moment only; a writer's open that meets it waits that long.
constexpr int SHARING_RETRIES = 50;
constexpr DWORD SHARING_RETRY_MS = 2;
// The one-writer lock is one byte far beyond any data: Windows locks are mandatory, and a lock
// over the data would keep other readers of the file out.
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFFu;
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFFu;

// The wide form: the narrow calls would read the path in the ANSI code page.
std::wstring Wide(const std::string& utf8) {
  return std::filesystem::path(
             std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()))
      .wstring();
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void SetErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      errno = EINVAL;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_WRITE_PROTECT:
      errno = EROFS;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      errno = EMFILE;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_INVALID_HANDLE:
      errno = EBADF;
      break;
    default:
      errno = EIO;
  }
}

void SetErrnoFromLastError() { SetErrnoFrom(::GetLastError()); }

// Access denied names no reason; a folder in the way is the reason the other system gives.
void SetErrnoForPath(DWORD error, const std::wstring& path) {
  if (error == ERROR_ACCESS_DENIED && IsFolder(path)) {
    errno = EISDIR;
  } else {
    SetErrnoFrom(error);
  }
}

// A file handle as a C runtime descriptor, which then owns it. An open that meets a remover's
// handle waits for it when asked to.
int Open(const std::string& path, DWORD access, DWORD sharing, DWORD disposition, int crtFlags,
         DWORD flags = FILE_ATTRIBUTE_NORMAL, int retries = SHARING_RETRIES) {
  const std::wstring wide = Wide(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0;; ++attempt) {
    handle = ::CreateFileW(wide.c_str(), access, sharing, nullptr, disposition, flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION || attempt >= retries) {
      SetErrnoForPath(error, wide);
      return -1;
    }
    ::Sleep(SHARING_RETRY_MS);
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), crtFlags);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

bool Identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  return handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &information);
}

// 0 when the open handle is a file a download may take as its own; else the errno of the refusal:
// a pipe, console or device is no file, and a link or mount point (a reparse point that names
// another file) is not followed. Other reparse points, such as a cloud file's, are files.
int RefusalOf(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return ENXIO;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    // Without the tag every reparse point counts as a link.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!Identify(handle, information)) return EIO;
    tag.FileAttributes = information.dwFileAttributes;
    tag.ReparseTag = IO_REPARSE_TAG_SYMLINK;
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      IsReparseTagNameSurrogate(tag.ReparseTag)) {
    return ELOOP;
  }
  return 0;
}

// The one open of a working or side file (see file_calls.h): the name itself, never what a link
// there names.
int OpenWorkingName(const std::string& path, DWORD access, DWORD sharing, DWORD disposition,
                    int crtFlags) {
  const int fd = Open(path, access, sharing, disposition, crtFlags,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (fd < 0) return -1;
  if (const int refusal = RefusalOf(HandleOf(fd)); refusal != 0) {
    ::_close(fd);
    errno = refusal;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenForReading(const std::string& path) {
  return OpenWorkingName(path, GENERIC_READ, READER_SHARING, OPEN_EXISTING, _O_RDONLY);
}

int OpenForWrites(const std::string& path) {
  return OpenWorkingName(path, GENERIC_WRITE, WRITER_SHARING, OPEN_ALWAYS, _O_WRONLY);
}

int CreateTruncated(const std::string& path) {
  const int fd = OpenForWrites(path);
  if (fd < 0 || Truncate(fd, 0)) return fd;
  const int error = errno;
  ::_close(fd);
  errno = error;
  return -1;
}

int CreateReplacement(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    // A new file only: nothing that stands at the name is opened.
    const int fd = Open(path, GENERIC_WRITE, WRITER_SHARING, CREATE_NEW, _O_WRONLY,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (fd >= 0 || errno != EEXIST || attempt > 0) return fd;
    // DeleteFileW takes a link itself, not what it names.
    if (!::DeleteFileW(Wide(path).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
      SetErrnoFromLastError();
      return -1;
    }
  }
}

std::int64_t Read(int fd, char* buffer, std::size_t size) {
  const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
  return ::_read(fd, buffer, chunk);
}

std::int64_t Write(int fd, const char* data, std::size_t size) {
  const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
  return ::_write(fd, data, chunk);
}

// A write at an offset through the descriptor's handle: several connections write one file at
// once, so no shared file position may be moved between a seek and a write.
std::int64_t WriteAt(int fd, const char* data, std::size_t size, std::int64_t offset) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD written = 0;
  if (!::WriteFile(handle, data, chunk, &written, &at)) {
    SetErrnoFromLastError();
    return -1;
  }
  return written;
}

bool Sync(int fd) { return ::_commit(fd) == 0; }

// Through the handle: the C runtime's length call moves the shared position to find the end.
std::int64_t Size(int fd) {
  LARGE_INTEGER size{};
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  if (!::GetFileSizeEx(handle, &size)) {
    SetErrnoFromLastError();
    return -1;
  }
  return size.QuadPart;
}

// The allocated ranges of a sparse file; any other file is all allocated (Windows fills what a
// write skips with zeros on disk). A handle without read access (a working file open for
// writes) or a file system that cannot answer (Wine answers neither) gives the whole size: the
// check is then the size alone, and the working files, never made sparse, need no more.
bool DataRanges(int fd, std::vector<ByteRange>& ranges) {
  ranges.clear();
  const std::int64_t size = Size(fd);
  if (size < 0) return false;
  FILE_ALLOCATED_RANGE_BUFFER asked{};
  asked.Length.QuadPart = size;
  FILE_ALLOCATED_RANGE_BUFFER found[64];
  bool told = true;
  while (asked.Length.QuadPart > 0) {
    DWORD bytes = 0;
    const BOOL done = ::DeviceIoControl(HandleOf(fd), FSCTL_QUERY_ALLOCATED_RANGES, &asked,
                                        sizeof asked, found, sizeof found, &bytes, nullptr);
    if (!done && ::GetLastError() != ERROR_MORE_DATA) {
      told = false;
      break;
    }
    const DWORD count = bytes / sizeof found[0];
    for (DWORD i = 0; i < count; ++i) {
      ranges.push_back({found[i].FileOffset.QuadPart,
                        found[i].FileOffset.QuadPart + found[i].Length.QuadPart});
    }
    if (done) break;
    if (count == 0) {
      told = false;
      break;
    }
    // More ranges than fit: ask again from the end of the last one.
    const std::int64_t next = ranges.back().end;
    asked.Length.QuadPart = size - next;
    asked.FileOffset.QuadPart = next;
  }
  if (!told) ranges.assign(1, ByteRange{0, size});
  ranges = NormalizeRanges(std::move(ranges), size);
  return true;
}

bool Truncate(int fd, std::int64_t size) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || size < 0) {
    errno = handle == INVALID_HANDLE_VALUE ? EBADF : EINVAL;
    return false;
  }
  // A size that is already right is left alone, as on Linux: the call reaches the file system
  // (under Wine, an ftruncate on ext4, which flushes the whole file at close).
  if (Size(fd) == size) return true;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
    SetErrnoFromLastError();
    return false;
  }
  return true;
}

bool Close(int fd) { return ::_close(fd) == 0; }

bool Replace(const std::string& from, const std::string& to) {
  const std::wstring target = Wide(to);
  // Windows refuses to replace a read-only file; Wine replaces it, so it is refused here first.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = EACCES;
    return false;
  }
  if (::MoveFileExW(Wide(from).c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  SetErrnoForPath(::GetLastError(), target);
  return false;
}

void Remove(const std::string& path) { ::_wunlink(Wide(path).c_str()); }

bool TryLockExclusive(int fd) {
  OVERLAPPED at{};
  at.Offset = LOCK_OFFSET_LOW;
  at.OffsetHigh = LOCK_OFFSET_HIGH;
  if (::LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
    return true;
  }
  errno = EWOULDBLOCK;
  return false;
}

bool IsFileAt(int fd, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION opened{};
  BY_HANDLE_FILE_INFORMATION named{};
  if (!Identify(HandleOf(fd), opened)) return false;
  // Attributes only, shared every way: looking must not stop anyone.
  const HANDLE handle =
      ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, READER_SHARING, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool identified = Identify(handle, named);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  return identified && opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         opened.nFileIndexHigh == named.nFileIndexHigh &&
         opened.nFileIndexLow == named.nFileIndexLow;
}

// With the right to remove and without sharing it: while the handle is open nobody else removes
// or renames the file, and it cannot be opened at all while a writer holds it (a writer's file
// is not ours to remove, so that is not waited for).
int OpenForRemoval(const std::string& path) {
  const int fd = Open(path, GENERIC_READ | DELETE, WRITER_SHARING, OPEN_EXISTING, _O_RDONLY,
                      FILE_FLAG_OPEN_REPARSE_POINT, 0);
  if (fd < 0) return -1;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!Identify(HandleOf(fd), information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    ::_close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Through the handle: the file goes when the handle is closed, and no other file that took the
// name meanwhile can be hit.
bool RemoveOpened(int fd, const std::string& path) {
  if (!IsFileAt(fd, path)) return false;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(HandleOf(fd), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    SetErrnoFromLastError();
    return false;
  }
  return true;
}

}  // namespace transfer::files
