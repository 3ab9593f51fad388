// Separator handling shared by the file utilities. Paths reach these functions in the worker's
// Windows form as well as in the system's own, so both '\\' and '/' separate components here;
// paths handed to the system carry its own separator.
#pragma once

#include <string>
#include <string_view>

bool IsPathSeparator(char16_t c);
// Every '\\' and '/' replaced by the system's separator.
std::u16string ToSystemSeparators(std::u16string_view path);
bool EndsWithSeparator(std::u16string_view path);
// A drive root ("C:\", "C:/"), a bare separator, or a share root ("\\server\share").
bool IsRootPath(std::u16string_view path);
