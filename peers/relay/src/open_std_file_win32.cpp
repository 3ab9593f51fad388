#include "open_std_file.h"

#include <cwchar>
#include <string>

// The wide call: a path's native form is UTF-16 here, and the narrow one would go through the
// ANSI code page.
std::FILE* OpenStdFile(const std::filesystem::path& path, const char* mode) {
  std::wstring wideMode;
  for (const char* c = mode; *c != '\0'; ++c) wideMode += static_cast<wchar_t>(*c);
  return ::_wfopen(path.c_str(), wideMode.c_str());
}
