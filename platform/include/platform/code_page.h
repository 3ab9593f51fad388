// Conversion between UTF-16 and the system's ANSI code page: on POSIX the character set of the
// user's default locale (LC_ALL, LC_CTYPE, LANG), fixed at first use; on Windows GetACP's
// (without best-fit look-alikes). Characters the code page
// cannot hold become '?'; bytes that are not valid in it become U+FFFD. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

NUVO_PLATFORM_API std::string WideToAnsi(std::u16string_view text);
NUVO_PLATFORM_API std::u16string AnsiToWide(std::string_view text);

// The same into a caller's buffer: returns the length of the whole result, of which the first
// min(length, capacity) units are written. Asking with capacity 0 gives the size needed.
NUVO_PLATFORM_API std::size_t WideToAnsi(std::u16string_view text, char* out, std::size_t capacity);
NUVO_PLATFORM_API
std::size_t AnsiToWide(std::string_view text, char16_t* out, std::size_t capacity);

// The code page's name, for example "UTF-8" or "ISO-8859-1" ("CP1252" on Windows).
NUVO_PLATFORM_API std::string AnsiCodePageName();

// UTF-8 <-> UTF-16, for the OS boundary (file names, environment) and for tools.
NUVO_PLATFORM_API std::string WideToUtf8(std::u16string_view text);
NUVO_PLATFORM_API std::u16string Utf8ToWide(std::string_view text);

}  // namespace platform
