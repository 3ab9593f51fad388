// A file's fixed file version as "major.minor.build.revision". Any thread.
#pragma once

#include <string>

// Empty when the path is empty or the file has no readable version resource.
std::u16string GetFileVersionString(const std::u16string& path);
