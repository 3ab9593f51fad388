// The text rules of private-profile files, shared by every backend: a file is a list of lines
// whose bytes are kept exactly, except the one line a write changes. Sections and keys match
// without regard to case, the first of duplicates wins, and values are read with surrounding
// blanks and one pair of matching quotes removed, as on Windows. Pure functions: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform::ini {

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\n", "\r\n" or "" for a last line without one
};

struct IniText {
  std::string bom;
  std::vector<Line> lines;
};

// Provided by the backend: the unit lowered as the system lowers it for name matching.
char16_t FoldCase(char16_t unit);

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

// Without leading and trailing spaces and tabs.
std::string_view Trim(std::string_view text);

// The section name of a header line, or nothing for any other line.
std::optional<std::u16string> SectionOf(const Line& line);
// The key of a "key=value" line.
std::optional<std::u16string> KeyOf(const Line& line);

// Serialize(ParseIni(content)) == content for any bytes.
NUVO_PLATFORM_API IniText ParseIni(std::string content);
NUVO_PLATFORM_API std::string Serialize(const IniText& ini);

// The file's first line end, "\n" when it has none; new lines are written with it.
NUVO_PLATFORM_API std::string LineEndOf(const IniText& ini);

bool HasLineBreakOrNul(std::u16string_view text);

// False for names and values that would change the file's structure.
NUVO_PLATFORM_API bool IsWritable(const std::u16string& section, const std::u16string& key,
                                  const std::u16string& value);

// Replaces the key's value in place, or adds the key after the section's last entry, or adds the
// section with the key at the end. value is the bytes written.
NUVO_PLATFORM_API void SetValue(IniText& ini, const std::u16string& section,
                                const std::u16string& key, const std::string& value);

// The key's value as read, or nothing when the section or the key is absent.
std::optional<std::u16string> FindValue(const IniText& ini, const std::u16string& section,
                                        const std::u16string& key);

// Without one pair of matching surrounding quotes (" or ').
std::string Unquote(std::string_view value);

std::u16string WithoutTrailingBlanks(std::u16string text);

}  // namespace platform::ini
