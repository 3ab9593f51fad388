// The Win32 side of the private-profile routines (platform/ini_backend.h): a file without a
// byte-order mark is in the ANSI code page with CRLF line ends, as the system's routines read and
// write it; the old file's hidden, system and archive attributes are kept.
#include <string>

#include "platform/win32/windows_api.h"
#include "platform/ini_backend.h"
#include "platform/last_error.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/open_for_reading_win32.h"
#include "platform/win32/replacement_file_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform::ini {

ReadResult ReadWholeFile(const std::u16string& filePath, std::string& content) {
  std::wstring path;
  if (!win32::ToWidePath(filePath, path)) return ReadResult::FAILED;
  win32::CFileHandle file(win32::OpenRegularFileForReading(path));
  if (!file.IsOpen()) {
    const DWORD error = ::GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing ? ReadResult::MISSING : ReadResult::FAILED;
  }
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return ReadResult::FAILED;
    if (got == 0) return ReadResult::OK;
    content.append(buffer, got);
  }
}

// Writes go through a link to the file it names, as the system's routine does.
std::optional<std::u16string> WriteTarget(const std::u16string& filePath) {
  std::wstring path;
  if (!win32::ToWidePath(filePath, path)) return std::nullopt;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return filePath;
  }
  win32::CFileHandle file(::CreateFileW(path.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::wstring final = file.IsOpen() ? win32::FinalPathOf(file.Get()) : std::wstring();
  return final.empty() ? filePath : win32::FromWide(final);
}

bool ReplaceWholeFile(const std::u16string& filePath, bool exists, std::string_view content) {
  std::wstring path;
  if (!win32::ToWidePath(filePath, path)) return false;
  const DWORD attributes = exists ? ::GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  win32::CReplacementFile replacement(path);
  if (!replacement.Open()) return false;
  if (exists) replacement.KeepAttributes(attributes);
  return replacement.Write(content) && replacement.Commit();
}

PlainFormat PlainFileFormat() { return {Encoding::ANSI, u"\r\n"}; }

}  // namespace platform::ini
