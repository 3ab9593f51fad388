// C library streams over handles that CreateFileW opened, so that paths are wide, the handle is
// not inherited and 'x' means CREATE_NEW (which also refuses an existing link).
#include "platform/win32/windows_api.h"
#include "platform/file_stream.h"

#include <cstring>
#include <string>

#include <fcntl.h>

#include "platform/last_error.h"
#include "platform/win32/open_for_reading_win32.h"
#include "platform/win32/stream_over_handle_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

struct OpenRule {
  DWORD access = 0;
  DWORD disposition = 0;
  int descriptorFlags = 0;
};

bool Has(const char* mode, char letter) { return std::strchr(mode, letter) != nullptr; }

bool RuleOf(const char* mode, OpenRule& rule) {
  const bool update = Has(mode, '+');
  switch (mode[0]) {
    case 'r':
      rule = {GENERIC_READ | (update ? GENERIC_WRITE : 0u), OPEN_EXISTING,
              update ? _O_RDWR : _O_RDONLY};
      return true;
    case 'w':
      rule = {GENERIC_WRITE | (update ? GENERIC_READ : 0u),
              Has(mode, 'x') ? static_cast<DWORD>(CREATE_NEW) : static_cast<DWORD>(CREATE_ALWAYS),
              update ? _O_RDWR : _O_WRONLY};
      return true;
    case 'a':
      rule = {GENERIC_WRITE | (update ? GENERIC_READ : 0u), OPEN_ALWAYS,
              (update ? _O_RDWR : _O_WRONLY) | _O_APPEND};
      return true;
    default: return false;
  }
}

// The C library's mode without the letters only CreateFileW understood.
std::string StreamMode(const char* mode) {
  std::string out;
  for (const char* c = mode; *c != '\0'; ++c) {
    if (*c != 'x' && *c != 'e' && *c != 'N' && *c != 'b' && *c != 't') out += *c;
  }
  return out + (Has(mode, 't') ? "t" : "b");
}

}  // namespace

std::FILE* OpenFileStream(const std::u16string& path, const char* mode) {
  OpenRule rule;
  if (mode == nullptr || !RuleOf(mode, rule)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring wide;
  if (!win32::ToWidePath(path, wide)) return nullptr;
  const std::string streamMode = StreamMode(mode);
  // A file opened only for reading may lie where anyone can plant a pipe or a device name.
  if (mode[0] == 'r' && !Has(mode, '+')) {
    HANDLE file = win32::OpenRegularFileForReading(wide);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return win32::StreamOverHandle(file, rule.descriptorFlags, streamMode.c_str());
  }
  HANDLE file = ::CreateFileW(wide.c_str(), rule.access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              rule.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
    return nullptr;
  }
  return win32::StreamOverHandle(file, rule.descriptorFlags, streamMode.c_str());
}

BOOL SeekFileStream(std::FILE* stream, std::int64_t offset, int origin) {
  if (stream == nullptr) return FALSE;
  if (::_fseeki64(stream, offset, origin) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

std::int64_t TellFileStream(std::FILE* stream) {
  if (stream == nullptr) return -1;
  const std::int64_t position = ::_ftelli64(stream);
  if (position < 0) SetLastError(ERROR_INVALID_PARAMETER);
  return position < 0 ? -1 : position;
}

}  // namespace platform
