// The report's strings go through the system's ANSI code page, not UTF-8. Strings of up to
// 256 characters convert through a stack buffer, since reports are rebuilt every second.
#pragma once

#include <string>
#include <string_view>

std::string ToAnsi(std::u16string_view wide);
std::u16string FromAnsi(std::string_view bytes);
