// Private-profile files with WritePrivateProfileStringW's semantics, written by our own rules
// (platform/ini_text.h) rather than the system's routine: the system rewrites the file in place,
// so a failure midway leaves half a file, and it accepts text that changes the file's structure.
// The file is read whole, edited and put in place of the old one at once, so lines other than
// the one written keep their bytes and a file stays in the encoding it has.
#include "platform/ini_file.h"

#include <string>

#include "platform/ini_backend.h"
#include "platform/last_error.h"

namespace platform {

BOOL WritePrivateProfileString(const std::u16string& section, const std::u16string& key,
                               const std::u16string& value, const std::u16string& filePath) {
  const auto target = ini::WriteTarget(filePath);
  if (!target) return FALSE;
  if (!ini::IsWritable(section, key, value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string content;
  const ini::ReadResult read = ini::ReadWholeFile(*target, content);
  if (read == ini::ReadResult::FAILED) return FALSE;

  ini::IniText text = ini::ParseIni(std::move(content), ini::PlainFileFormat());
  ini::SetValue(text, section, key, value);
  if (!ini::ReplaceWholeFile(*target, read == ini::ReadResult::OK, ini::Serialize(text))) {
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

std::u16string GetPrivateProfileString(const std::u16string& section, const std::u16string& key,
                                       const std::u16string& defaultValue,
                                       const std::u16string& filePath) {
  const std::u16string fallback = ini::WithoutTrailingBlanks(defaultValue);
  std::string content;
  if (ini::ReadWholeFile(filePath, content) != ini::ReadResult::OK) return fallback;
  const auto value =
      ini::FindValue(ini::ParseIni(std::move(content), ini::PlainFileFormat()), section, key);
  return value ? *value : fallback;
}

}  // namespace platform
