#include "platform/win32/windows_api.h"
#include "platform/win32/stream_over_handle_win32.h"

#include <cstring>

#include <fcntl.h>
#include <io.h>

#include "platform/win32/file_handle_win32.h"

namespace platform::win32 {

std::FILE* StreamOverHandle(HANDLE opened, int descriptorFlags, const char* mode) {
  CFileHandle handle(opened);
  const int textFlag = std::strchr(mode, 't') != nullptr ? _O_TEXT : _O_BINARY;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()),
                                   descriptorFlags | textFlag);
  if (fd < 0) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  handle.Release();
  std::FILE* stream = ::_fdopen(fd, mode);
  if (stream == nullptr) {
    ::_close(fd);
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return stream;
}

}  // namespace platform::win32
