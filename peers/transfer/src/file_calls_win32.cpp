#include "file_calls.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

namespace transfer::files {
namespace {

// The wide form: the narrow calls would read the path in the ANSI code page.
std::wstring Wide(const std::string& utf8) {
  return std::filesystem::path(
             std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()))
      .wstring();
}

int Open(const std::string& path, int flags) {
  return ::_wopen(Wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

void SetErrnoFromLastError() {
  switch (::GetLastError()) {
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
    default:
      errno = EIO;
  }
}

}  // namespace

int OpenForReading(const std::string& path) { return Open(path, _O_RDONLY); }

int OpenForWrites(const std::string& path) { return Open(path, _O_WRONLY | _O_CREAT); }

int CreateTruncated(const std::string& path) {
  return Open(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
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
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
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

std::int64_t Size(int fd) { return ::_filelengthi64(fd); }

bool Close(int fd) { return ::_close(fd) == 0; }

bool Replace(const std::string& from, const std::string& to) {
  if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  SetErrnoFromLastError();
  return false;
}

void Remove(const std::string& path) { ::_wunlink(Wide(path).c_str()); }

}  // namespace transfer::files
