#include "platform/file_stream.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/open_for_reading_posix.h"

namespace platform {
namespace {

// A file opened only for reading may lie where anyone can plant a FIFO or a device: it must be a
// regular file, and opening it must not block.
std::FILE* OpenForReading(const std::string& native) {
  posix::CFileDescriptor fd(posix::OpenRegularFileForReading(native));
  std::FILE* stream = fd.IsOpen() ? ::fdopen(fd.Get(), "rb") : nullptr;
  if (stream == nullptr) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  fd.Release();
  return stream;
}

}  // namespace

std::FILE* OpenFileStream(const std::u16string& path, const char* mode) {
  std::string native;
  if (mode == nullptr || mode[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!posix::ToNativePath(path, native)) return nullptr;
  if (mode[0] == 'r' && std::strchr(mode, '+') == nullptr) return OpenForReading(native);
  // 'e' makes glibc open the descriptor with O_CLOEXEC; 'x' maps to O_EXCL, which also refuses an
  // existing symbolic link.
  std::string nativeMode = mode;
  if (nativeMode.find('e') == std::string::npos) nativeMode += 'e';
  std::FILE* stream = ::fopen(native.c_str(), nativeMode.c_str());
  if (stream == nullptr) SetLastErrorFromErrno(errno);
  return stream;
}

BOOL SeekFileStream(std::FILE* stream, std::int64_t offset, int origin) {
  if (stream == nullptr) return FALSE;
  if (::fseeko(stream, static_cast<off_t>(offset), origin) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

std::int64_t TellFileStream(std::FILE* stream) {
  if (stream == nullptr) return -1;
  const off_t pos = ::ftello(stream);
  if (pos < 0) SetLastErrorFromErrno(errno);
  return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

}  // namespace platform
