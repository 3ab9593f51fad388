// printf-style formatting of UTF-16 text (the Win32 wide printf family's rules, 32-bit "l").
#pragma once

#include <cstdarg>
#include <string>

// The whole formatted text; an unknown conversion is copied as it stands. Never throws: when
// memory runs out the text formatted so far is returned.
std::u16string FormatWideV(const char16_t* format, std::va_list arguments);
std::u16string FormatWide(const char16_t* format, ...);
