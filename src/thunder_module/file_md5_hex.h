// The MD5 digest of a whole file as 32 lower-case hexadecimal digits.
#pragma once

#include <string>

// False when the file cannot be opened or read, or is 4 GiB or larger.
bool FileMd5Hex(const std::u16string& path, std::u16string& out);

// Equal hexadecimal texts without regard to case.
bool DigestTextEquals(std::u16string_view a, std::u16string_view b);
