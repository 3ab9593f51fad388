#include "symbolic_link.h"

#include <windows.h>

namespace test_support {

bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ignored;
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (std::filesystem::is_directory(target, ignored)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  // Success alone is not enough: Wine reports it and makes nothing.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace test_support
