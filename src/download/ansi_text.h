// The report's strings go through the system's ANSI code page, not UTF-8. Strings of up to
// 256 characters convert through a stack buffer, since reports are rebuilt every second.
#pragma once

#include <string>
#include <string_view>

std::string ToAnsi(std::u16string_view wide);
// The same conversion into a string the caller keeps, reusing its storage.
void ToAnsiInto(std::u16string_view wide, std::string& out);
std::u16string FromAnsi(std::string_view bytes);
