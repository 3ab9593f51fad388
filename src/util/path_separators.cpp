/*
 * Classifies and rewrites separators in UTF-16 paths by inspecting the text alone, without
 * touching the file system.
 */
#include "util/path_separators.h"

#include "platform/path.h"

bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string ToSystemSeparators(std::u16string_view path) {
  std::u16string result(path);
  for (char16_t& c : result) {
    if (IsPathSeparator(c)) c = platform::PATH_SEPARATOR;
  }
  return result;
}

bool EndsWithSeparator(std::u16string_view path) {
  return !path.empty() && IsPathSeparator(path.back());
}

bool IsRootPath(std::u16string_view path) {
  // An empty path falls through to the size checks below and is not a root.
  if (path.size() == 1) return IsPathSeparator(path[0]);
  const bool driveLetter = path.size() == 3 && path[1] == u':' && IsPathSeparator(path[2]) &&
                           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  if (driveLetter) return true;
  // \\server\share, with or without a trailing separator.
  if (path.size() < 5 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return false;
  std::u16string_view rest = path.substr(2);
  if (EndsWithSeparator(rest)) rest.remove_suffix(1);
  std::size_t separators = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (IsPathSeparator(rest[i])) {
      ++separators;
      at = i;
    }
  }
  return separators == 1 && at > 0 && at + 1 < rest.size();
}
