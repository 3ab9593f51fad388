// Private-profile files. The file is read whole, edited as a list of lines and written back
// through a replacement file, so lines other than the one written keep their bytes exactly.
// Sections and keys match without regard to case, the first of duplicates wins, and values are
// read with surrounding blanks and one pair of matching quotes removed, as on Windows.
#include "platform/ini_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/replacement_file_posix.h"

namespace platform {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\n", "\r\n" or "" for a last line without one
};

struct IniText {
  std::string bom;
  std::vector<Line> lines;
};

locale_t CaseLocale() {
  static locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char16_t FoldCase(char16_t unit) {
  if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? unit - u'A' + u'a' : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  locale_t locale = CaseLocale();
  if (locale == static_cast<locale_t>(0)) return unit;
  const wint_t lowered = ::towlower_l(static_cast<wint_t>(unit), locale);
  return lowered <= 0xFFFF ? static_cast<char16_t>(lowered) : unit;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The section name of a header line, or nothing for any other line.
std::optional<std::u16string> SectionOf(const Line& line) {
  const std::string_view text = Trim(line.text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  std::string_view name = text.substr(1);
  const std::size_t close = name.find(']');
  if (close != std::string_view::npos) name = name.substr(0, close);
  return Utf8ToWide(Trim(name));
}

// The key of a "key=value" line.
std::optional<std::u16string> KeyOf(const Line& line) {
  const std::size_t equals = line.text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  return Utf8ToWide(Trim(std::string_view(line.text).substr(0, equals)));
}

IniText ParseIni(std::string content) {
  IniText ini;
  if (content.starts_with(UTF8_BOM)) {
    ini.bom = UTF8_BOM;
    content.erase(0, UTF8_BOM.size());
  }
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t newline = content.find('\n', start);
    Line line;
    if (newline == std::string::npos) {
      line.text = content.substr(start);
      start = content.size();
    } else {
      line.text = content.substr(start, newline - start);
      line.end = "\n";
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.end = "\r\n";
      }
      start = newline + 1;
    }
    ini.lines.push_back(std::move(line));
  }
  return ini;
}

std::string Serialize(const IniText& ini) {
  std::string out = ini.bom;
  for (const Line& line : ini.lines) out += line.text + line.end;
  return out;
}

std::string LineEndOf(const IniText& ini) {
  for (const Line& line : ini.lines) {
    if (!line.end.empty()) return line.end;
  }
  return "\n";
}

enum class ReadResult { OK, MISSING, FAILED };

ReadResult ReadFileText(const std::string& path, std::string& content) {
  posix::CFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) {
    const int error = errno;
    SetLastErrorFromErrno(error);
    return error == ENOENT ? ReadResult::MISSING : ReadResult::FAILED;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return ReadResult::FAILED;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return ReadResult::FAILED;
    }
    if (got == 0) return ReadResult::OK;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

bool HasLineBreakOrNul(std::u16string_view text) {
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

// Names and values that would change the file's structure are refused, not written.
bool IsWritable(const std::u16string& section, const std::u16string& key,
                const std::u16string& value) {
  if (key.empty() || HasLineBreakOrNul(section) || HasLineBreakOrNul(key) ||
      HasLineBreakOrNul(value)) {
    return false;
  }
  if (section.find(u']') != std::u16string::npos) return false;
  if (key.find(u'=') != std::u16string::npos) return false;
  const std::size_t first = key.find_first_not_of(u" \t");
  return first != std::u16string::npos && key[first] != u'[';
}

void SetValue(IniText& ini, const std::u16string& section, const std::u16string& key,
              const std::string& value) {
  const std::string lineEnd = LineEndOf(ini);
  std::vector<Line>& lines = ini.lines;
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionOf(lines[i]);
    if (name && EqualsIgnoringCase(*name, section)) {
      header = i;
      break;
    }
  }
  const std::string keyLine = WideToUtf8(key) + "=" + value;
  if (header == lines.size()) {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = lineEnd;
    lines.push_back({"[" + WideToUtf8(section) + "]", lineEnd});
    lines.push_back({keyLine, lineEnd});
    return;
  }
  std::size_t insertAt = header + 1;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    if (SectionOf(lines[i])) break;
    const auto name = KeyOf(lines[i]);
    if (name && EqualsIgnoringCase(*name, key)) {
      lines[i].text.resize(lines[i].text.find('=') + 1);
      lines[i].text += value;
      return;
    }
    if (!Trim(lines[i].text).empty()) insertAt = i + 1;
  }
  // A new key goes after the section's last non-blank line.
  if (lines[insertAt - 1].end.empty()) lines[insertAt - 1].end = lineEnd;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{keyLine, lineEnd});
}

// Writes go through a symbolic link to the file it names, as they would on Windows.
std::string ResolveTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
  }
  return path;
}

std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::u16string WithoutTrailingBlanks(std::u16string text) {
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
  return text;
}

}  // namespace

BOOL WritePrivateProfileString(const std::u16string& section, const std::u16string& key,
                               const std::u16string& value, const std::u16string& filePath) {
  std::string path;
  if (!posix::ToNativePath(filePath, path)) return FALSE;
  if (!IsWritable(section, key, value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  path = ResolveTarget(path);

  std::string content;
  const ReadResult read = ReadFileText(path, content);
  if (read == ReadResult::FAILED) return FALSE;
  struct stat info {};
  const bool exists = read == ReadResult::OK && ::stat(path.c_str(), &info) == 0;
  // Read-only is the owner-write bit; a read-only file is not rewritten.
  if (exists && (info.st_mode & S_IWUSR) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }

  IniText ini = ParseIni(std::move(content));
  SetValue(ini, section, key, WideToUtf8(value));

  posix::CReplacementFile replacement(path);
  if (!replacement.Open()) return FALSE;
  if (exists && !replacement.SetMode(info.st_mode & 07777)) return FALSE;
  if (!replacement.Write(Serialize(ini)) || !replacement.Commit()) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

std::u16string GetPrivateProfileString(const std::u16string& section, const std::u16string& key,
                                       const std::u16string& defaultValue,
                                       const std::u16string& filePath) {
  const std::u16string fallback = WithoutTrailingBlanks(defaultValue);
  std::string path;
  if (!posix::ToNativePath(filePath, path)) return fallback;
  std::string content;
  if (ReadFileText(path, content) != ReadResult::OK) return fallback;
  const IniText ini = ParseIni(std::move(content));
  bool inSection = false;
  for (const Line& line : ini.lines) {
    if (const auto name = SectionOf(line)) {
      // Only the first section of a name counts.
      if (inSection) break;
      inSection = EqualsIgnoringCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    const auto name = KeyOf(line);
    if (name && EqualsIgnoringCase(*name, key)) {
      const std::string_view raw = std::string_view(line.text).substr(line.text.find('=') + 1);
      return Utf8ToWide(Unquote(Trim(raw)));
    }
  }
  return fallback;
}

}  // namespace platform
