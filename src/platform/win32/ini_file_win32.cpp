// Private-profile files with WritePrivateProfileStringW's semantics, written by our own rules
// (platform/ini_text.h) rather than the system's routine: the system rewrites the file in place,
// so a failure midway leaves half a file, and it accepts text that changes the file's structure.
// The file is read whole, edited and moved over the old one through a replacement file. Text is
// UTF-8 as on every system, so a command line with characters outside the ANSI code page survives
// the hand-over; ASCII content has the same bytes as the system's own routine writes.
#include "platform/ini_file.h"

#include <string>

#include "platform/code_page.h"
#include "platform/ini_text.h"
#include "platform/last_error.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/open_for_reading_win32.h"
#include "platform/win32/replacement_file_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

enum class ReadResult { OK, MISSING, FAILED };

ReadResult ReadFileText(const std::wstring& path, std::string& content) {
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
std::wstring ResolveTarget(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  win32::CFileHandle file(::CreateFileW(path.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::wstring final = file.IsOpen() ? win32::FinalPathOf(file.Get()) : std::wstring();
  return final.empty() ? path : final;
}

}  // namespace

BOOL WritePrivateProfileString(const std::u16string& section, const std::u16string& key,
                               const std::u16string& value, const std::u16string& filePath) {
  std::wstring path;
  if (!win32::ToWidePath(filePath, path)) return FALSE;
  if (!ini::IsWritable(section, key, value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  path = ResolveTarget(path);

  std::string content;
  const ReadResult read = ReadFileText(path, content);
  if (read == ReadResult::FAILED) return FALSE;
  const DWORD attributes =
      read == ReadResult::OK ? ::GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }

  ini::IniText text = ini::ParseIni(std::move(content));
  ini::SetValue(text, section, key, WideToUtf8(value));

  win32::CReplacementFile replacement(path);
  if (!replacement.Open()) return FALSE;
  if (exists) replacement.KeepAttributes(attributes);
  if (!replacement.Write(ini::Serialize(text)) || !replacement.Commit()) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

std::u16string GetPrivateProfileString(const std::u16string& section, const std::u16string& key,
                                       const std::u16string& defaultValue,
                                       const std::u16string& filePath) {
  const std::u16string fallback = ini::WithoutTrailingBlanks(defaultValue);
  std::wstring path;
  if (!win32::ToWidePath(filePath, path)) return fallback;
  std::string content;
  if (ReadFileText(path, content) != ReadResult::OK) return fallback;
  const auto value = ini::FindValue(ini::ParseIni(std::move(content)), section, key);
  return value ? *value : fallback;
}

}  // namespace platform
