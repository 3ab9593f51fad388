// Opens a file for binary reading by its UTF-16 path, as the system names files.
#pragma once

#include <cstdio>
#include <string>

namespace zizizura {

// Null when the file cannot be opened; the caller closes what it gets.
std::FILE* OpenImageForReading(const std::u16string& path);

}  // namespace zizizura
