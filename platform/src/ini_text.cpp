#include "platform/ini_text.h"

#include "platform/code_page.h"
#include "platform/utf_codec.h"

namespace platform::ini {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view UTF16LE_BOM = "\xFF\xFE";
constexpr std::string_view UTF16BE_BOM = "\xFE\xFF";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool IsUtf16(Encoding encoding) {
  return encoding == Encoding::UTF16LE || encoding == Encoding::UTF16BE;
}

std::u16string Decode8(Encoding encoding, std::string_view bytes) {
  return encoding == Encoding::ANSI ? AnsiToWide(bytes) : utf::Utf8ToUtf16(bytes);
}

std::string Encode(Encoding encoding, std::u16string_view text) {
  if (encoding == Encoding::ANSI) return WideToAnsi(text);
  if (encoding == Encoding::UTF8) return utf::Utf16ToUtf8(text);
  const bool little = encoding == Encoding::UTF16LE;
  std::string out;
  out.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    out += little ? low : high;
    out += little ? high : low;
  }
  return out;
}

// Lines of an 8-bit file split at its line feed bytes, which no code page uses inside a
// character.
void SplitBytes(const std::string& content, IniText& ini) {
  std::size_t start = ini.bom.size();
  while (start < content.size()) {
    const std::size_t newline = content.find('\n', start);
    const std::size_t stop = newline == std::string::npos ? content.size() : newline + 1;
    Line line;
    line.bytes = content.substr(start, stop - start);
    std::string_view text(line.bytes);
    if (newline != std::string::npos) {
      text.remove_suffix(1);
      line.end = u"\n";
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        line.end = u"\r\n";
      }
    }
    line.text = Decode8(ini.encoding, text);
    ini.lines.push_back(std::move(line));
    start = stop;
  }
}

// Lines of a UTF-16 file split at its line feed units; an odd last byte stays with the last line.
void SplitUnits(const std::string& content, IniText& ini) {
  const bool little = ini.encoding == Encoding::UTF16LE;
  std::size_t start = ini.bom.size();
  Line line;
  for (std::size_t at = start; at + 1 < content.size(); at += 2) {
    const auto first = static_cast<unsigned char>(content[at]);
    const auto second = static_cast<unsigned char>(content[at + 1]);
    const char16_t unit = static_cast<char16_t>(little ? first | second << 8 : second | first << 8);
    if (unit != u'\n') {
      line.text += unit;
      continue;
    }
    line.end = u"\n";
    if (!line.text.empty() && line.text.back() == u'\r') {
      line.text.pop_back();
      line.end = u"\r\n";
    }
    line.bytes = content.substr(start, at + 2 - start);
    ini.lines.push_back(std::move(line));
    line = Line{};
    start = at + 2;
  }
  if (start < content.size()) {
    line.bytes = content.substr(start);
    ini.lines.push_back(std::move(line));
  }
}

// Whether the code page holds text exactly.
bool FitsCodePage(std::u16string_view text) { return AnsiToWide(WideToAnsi(text)) == text; }

void BecomeUtf16(IniText& ini) {
  ini.encoding = Encoding::UTF16LE;
  ini.bom = UTF16LE_BOM;
  for (Line& line : ini.lines) line.edited = true;
}

void MarkEdited(Line& line) { line.edited = true; }

// The line's bytes up to its '=' stay as they are, even where they are not valid text: in an 8-bit
// file the first '=' byte is the first '=' character, since no code page uses it inside one.
void ReplaceValue(Encoding encoding, Line& line, std::u16string_view value) {
  line.text.resize(line.text.find(u'=') + 1);
  line.text += value;
  if (IsUtf16(encoding)) {
    MarkEdited(line);
    return;
  }
  line.bytes.resize(line.bytes.find('=') + 1);
  line.bytes += Encode(encoding, value) + Encode(encoding, line.end);
}

}  // namespace

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::u16string> SectionOf(const Line& line) {
  const std::u16string_view text = Trim(line.text);
  if (text.empty() || text.front() != u'[') return std::nullopt;
  std::u16string_view name = text.substr(1);
  const std::size_t close = name.find(u']');
  if (close != std::u16string_view::npos) name = name.substr(0, close);
  return std::u16string(Trim(name));
}

std::optional<std::u16string> KeyOf(const Line& line) {
  const std::size_t equals = line.text.find(u'=');
  if (equals == std::u16string::npos) return std::nullopt;
  return std::u16string(Trim(std::u16string_view(line.text).substr(0, equals)));
}

IniText ParseIni(std::string content, PlainFormat plain) {
  IniText ini;
  ini.newLineEnd = plain.lineEnd;
  ini.encoding = plain.encoding;
  if (content.starts_with(UTF16LE_BOM)) {
    ini.encoding = Encoding::UTF16LE;
    ini.bom = UTF16LE_BOM;
  } else if (content.starts_with(UTF16BE_BOM)) {
    ini.encoding = Encoding::UTF16BE;
    ini.bom = UTF16BE_BOM;
  } else if (content.starts_with(UTF8_BOM)) {
    ini.encoding = Encoding::UTF8;
    ini.bom = UTF8_BOM;
  }
  if (IsUtf16(ini.encoding)) {
    SplitUnits(content, ini);
  } else {
    SplitBytes(content, ini);
  }
  return ini;
}

std::string Serialize(const IniText& ini) {
  std::string out = ini.bom;
  for (const Line& line : ini.lines) {
    out += line.edited ? Encode(ini.encoding, line.text + line.end) : line.bytes;
  }
  return out;
}

std::u16string LineEndOf(const IniText& ini) {
  for (const Line& line : ini.lines) {
    if (!line.end.empty()) return line.end;
  }
  return ini.newLineEnd;
}

bool HasLineBreakOrNul(std::u16string_view text) {
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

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

namespace {

// The edit itself; returns the lines it wrote.
std::u16string Edit(IniText& ini, const std::u16string& section, const std::u16string& key,
                    const std::u16string& value) {
  const std::u16string lineEnd = LineEndOf(ini);
  std::vector<Line>& lines = ini.lines;
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionOf(lines[i]);
    if (name && EqualsIgnoringCase(*name, section)) {
      header = i;
      break;
    }
  }
  const std::u16string keyLine = key + u"=" + value;
  const auto endLastLine = [&](std::size_t at) {
    if (!lines[at].end.empty()) return;
    lines[at].end = lineEnd;
    MarkEdited(lines[at]);
  };
  if (header == lines.size()) {
    if (!lines.empty()) endLastLine(lines.size() - 1);
    const std::u16string headerLine = u"[" + section + u"]";
    lines.push_back({headerLine, lineEnd, {}, true});
    lines.push_back({keyLine, lineEnd, {}, true});
    return headerLine + keyLine;
  }
  std::size_t insertAt = header + 1;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    if (SectionOf(lines[i])) break;
    const auto name = KeyOf(lines[i]);
    if (name && EqualsIgnoringCase(*name, key)) {
      ReplaceValue(ini.encoding, lines[i], value);
      return lines[i].text;
    }
    if (!Trim(lines[i].text).empty()) insertAt = i + 1;
  }
  // A new key goes after the section's last non-blank line.
  endLastLine(insertAt - 1);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
               Line{keyLine, lineEnd, {}, true});
  return keyLine;
}

}  // namespace

void SetValue(IniText& ini, const std::u16string& section, const std::u16string& key,
              const std::u16string& value) {
  const std::u16string written = Edit(ini, section, key, value);
  if (ini.encoding == Encoding::ANSI && !FitsCodePage(written)) BecomeUtf16(ini);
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
      const std::u16string_view raw =
          std::u16string_view(line.text).substr(line.text.find(u'=') + 1);
      return std::u16string(Unquote(Trim(raw)));
    }
  }
  return std::nullopt;
}

std::u16string_view Unquote(std::u16string_view value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::u16string WithoutTrailingBlanks(std::u16string text) {
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
  return text;
}

}  // namespace platform::ini
