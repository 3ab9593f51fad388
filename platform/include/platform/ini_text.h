// The text rules of private-profile files, shared by every backend: a file is a list of lines
// whose bytes are kept exactly, except the lines a write changes. The file's encoding is the one
// the system's profile routines read: UTF-16 (little or big endian) or UTF-8 after a byte-order
// mark, and otherwise the backend's plain encoding (the ANSI code page on Windows, UTF-8 on
// Linux). Lines are matched on their decoded text, so a double-byte code page's trail byte never
// reads as a bracket. Sections and keys match without regard to case, the first of duplicates
// wins, and values are read with surrounding blanks and one pair of matching quotes removed, as
// on Windows. Pure functions: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform::ini {

enum class Encoding { ANSI, UTF8, UTF16LE, UTF16BE };

// How a file without a byte-order mark is read, and how a new file is written.
struct PlainFormat {
  Encoding encoding;
  std::u16string_view lineEnd;
};

struct Line {
  std::u16string text;  // decoded, without its line end
  std::u16string end;   // u"\n", u"\r\n" or u"" for a last line without one
  std::string bytes;    // text and end as the file holds them; written unless edited
  bool edited = false;
};

struct IniText {
  Encoding encoding = Encoding::UTF8;
  std::string bom;
  std::u16string newLineEnd = u"\n";  // for a file that has no line end yet
  std::vector<Line> lines;
};

// Provided by the backend: the unit lowered as the system lowers it for name matching.
char16_t FoldCase(char16_t unit);

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

// Without leading and trailing spaces and tabs.
std::u16string_view Trim(std::u16string_view text);

// The section name of a header line, or nothing for any other line.
std::optional<std::u16string> SectionOf(const Line& line);
// The key of a "key=value" line.
std::optional<std::u16string> KeyOf(const Line& line);

// Serialize(ParseIni(content, plain)) == content for any bytes.
NUVO_PLATFORM_API IniText ParseIni(std::string content,
                                   PlainFormat plain = {Encoding::UTF8, u"\n"});
NUVO_PLATFORM_API std::string Serialize(const IniText& ini);

// The file's first line end, newLineEnd when it has none; new lines are written with it.
NUVO_PLATFORM_API std::u16string LineEndOf(const IniText& ini);

bool HasLineBreakOrNul(std::u16string_view text);

// False for names and values that would change the file's structure.
NUVO_PLATFORM_API bool IsWritable(const std::u16string& section, const std::u16string& key,
                                  const std::u16string& value);

// Replaces the key's value in place, or adds the key after the section's last entry, or adds the
// section with the key at the end. When the file is in the ANSI code page and the new text is not
// all in it, the whole file becomes UTF-16LE with a byte-order mark, which the system's routines
// read back unchanged (in the code page the characters would turn into '?').
NUVO_PLATFORM_API void SetValue(IniText& ini, const std::u16string& section,
                                const std::u16string& key, const std::u16string& value);

// The key's value as read, or nothing when the section or the key is absent.
std::optional<std::u16string> FindValue(const IniText& ini, const std::u16string& section,
                                        const std::u16string& key);

// Without one pair of matching surrounding quotes (" or ').
std::u16string_view Unquote(std::u16string_view value);

std::u16string WithoutTrailingBlanks(std::u16string text);

}  // namespace platform::ini
