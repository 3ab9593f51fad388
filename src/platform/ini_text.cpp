/*
 * Treats an INI file as a list of raw UTF-8 lines: ParseIni splits the bytes, SetValue edits the
 * list or FindValue searches it, and Serialize joins it again. SectionOf and KeyOf classify lines
 * for both the edit and the search, so the two agree on what matches. Only names and found values
 * are converted to UTF-16; untouched lines keep their original bytes. SetValue does not check its
 * arguments, so IsWritable has to be asked first.
 */
#include "platform/ini_text.h"

#include "platform/utf_codec.h"

namespace platform::ini {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::u16string ToWide(std::string_view text) { return utf::Utf8ToUtf16(text); }
std::string ToUtf8(std::u16string_view text) { return utf::Utf16ToUtf8(text); }

}  // namespace

// Compares one UTF-16 unit at a time, so names of different length never match, whatever their
// case folding.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::u16string> SectionOf(const Line& line) {
  const std::string_view text = Trim(line.text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  std::string_view name = text.substr(1);
  // A missing bracket is tolerated: "[Video" and "[ Video ] x" both give "Video".
  const std::size_t close = name.find(']');
  if (close != std::string_view::npos) name = name.substr(0, close);
  return ToWide(Trim(name));
}

// Splits at the first '=', so "a=b=c" has the key "a". A header may hold '=' too, which is why
// callers test SectionOf first.
std::optional<std::u16string> KeyOf(const Line& line) {
  const std::size_t equals = line.text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  return ToWide(Trim(std::string_view(line.text).substr(0, equals)));
}

IniText ParseIni(std::string content) {
  IniText ini;
  // The mark is set aside because it would hide a '[' at the start of the first line.
  if (content.starts_with(UTF8_BOM)) {
    ini.bom = UTF8_BOM;
    content.erase(0, UTF8_BOM.size());
  }
  std::size_t start = 0;
  // "a\r\nb" gives {"a", "\r\n"} and {"b", ""}; content ending in a line break adds no empty last
  // line.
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

bool HasLineBreakOrNul(std::u16string_view text) {
  // The explicit length keeps the NUL in the set; without it the literal would end there.
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

bool IsWritable(const std::u16string& section, const std::u16string& key,
                const std::u16string& value) {
  if (key.empty() || HasLineBreakOrNul(section) || HasLineBreakOrNul(key) ||
      HasLineBreakOrNul(value)) {
    return false;
  }
  // SectionOf cuts a name at the first ']', so such a section would not be found again.
  if (section.find(u']') != std::u16string::npos) return false;
  if (key.find(u'=') != std::u16string::npos) return false;
  // Refuses a key of blanks only, and one such as " [a" that would be read back as a header.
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
  const std::string keyLine = ToUtf8(key) + "=" + value;
  if (header == lines.size()) {
    // Without this the new header would be glued to an unterminated last line.
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = lineEnd;
    lines.push_back({"[" + ToUtf8(section) + "]", lineEnd});
    lines.push_back({keyLine, lineEnd});
    return;
  }
  // Moves past each non-blank line, so blank lines before the next header stay below the new key.
  std::size_t insertAt = header + 1;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    if (SectionOf(lines[i])) break;
    const auto name = KeyOf(lines[i]);
    if (name && EqualsIgnoringCase(*name, key)) {
      // Keeps the key as spelled in the file: "Width = 800" set to 1024 becomes "Width =1024".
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

std::optional<std::u16string> FindValue(const IniText& ini, const std::u16string& section,
                                        const std::u16string& key) {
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
      // Trimming comes first so the quotes are outermost; blanks inside them survive.
      return ToWide(Unquote(Trim(raw)));
    }
  }
  return std::nullopt;
}

std::string Unquote(std::string_view value) {
  // The length test stops a lone quote from matching itself as both ends.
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

}  // namespace platform::ini
