// Path algebra on strings; the backend gives the separator (posix/path_separator_posix.cpp).
#include "platform/path.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr std::u16string_view PARENT = u"..";
constexpr std::u16string_view CURRENT = u".";

// Windows takes '/' for a separator too, so there it must split as one.
bool IsSeparator(char16_t c) {
  return c == PATH_SEPARATOR || (PATH_SEPARATOR == u'\\' && c == u'/');
}

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Length of the root a path starts with, which ".." never climbs above: "/" on POSIX; on
// Windows "C:\", "\\?\C:\", "\\server\share\" or a lone "\". 0 for a relative path.
std::size_t RootLength(std::u16string_view path) {
  if (PATH_SEPARATOR != u'\\') return !path.empty() && path.front() == PATH_SEPARATOR ? 1 : 0;
  const auto driveRootAt = [&](std::size_t at) {
    return path.size() > at + 2 && IsDriveLetter(path[at]) && path[at + 1] == u':' &&
           IsSeparator(path[at + 2]);
  };
  if (driveRootAt(0)) return 3;
  if (path.size() < 2 || !IsSeparator(path[0])) return 0;
  if (!IsSeparator(path[1])) return 1;
  if (path.size() > 3 && path[2] == u'?' && IsSeparator(path[3]) && driveRootAt(4)) return 7;
  // "\\server\share\": the server and the share belong to the root.
  std::size_t at = 2;
  for (int part = 0; part < 2; ++part) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    if (at < path.size()) ++at;
  }
  return at;
}

// The root as written with the system's separator.
std::u16string RootOf(std::u16string_view path) {
  std::u16string root(path.substr(0, RootLength(path)));
  for (char16_t& c : root) {
    if (IsSeparator(c)) c = PATH_SEPARATOR;
  }
  if (!root.empty() && root.back() != PATH_SEPARATOR) root += PATH_SEPARATOR;
  return root;
}

// Splits at any of the given separators, dropping empty components.
std::vector<std::u16string_view> Split(std::u16string_view path, bool acceptBackslash) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const bool atEnd = i == path.size();
    if (atEnd || IsSeparator(path[i]) || (acceptBackslash && path[i] == u'\\')) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Folds one component onto the stack. The root of the path (the leading separator of an
// absolute path, or the leading ".." run of a relative one) is never climbed above.
void Push(std::vector<std::u16string_view>& stack, std::u16string_view part, bool absolute,
          bool keepLeadingParent) {
  if (part == CURRENT) return;
  if (part == PARENT) {
    if (!stack.empty() && stack.back() != PARENT) {
      stack.pop_back();
    } else if (!absolute && keepLeadingParent) {
      stack.push_back(part);
    }
    return;
  }
  stack.push_back(part);
}

// The path without trailing separators, keeping its root.
std::u16string_view TrimTrailing(std::u16string_view path) {
  const std::size_t root = std::max<std::size_t>(RootLength(path), 1);
  while (path.size() > root && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

std::size_t LastSeparator(std::u16string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::u16string_view::npos;
}

}  // namespace

std::u16string JoinPath(std::u16string_view base, std::u16string_view relative) {
  const std::u16string root = RootOf(base);
  const bool absolute = !root.empty();
  std::vector<std::u16string_view> stack;
  for (std::u16string_view part : Split(base.substr(RootLength(base)), false)) {
    Push(stack, part, absolute, true);
  }
  for (std::u16string_view part : Split(relative, true)) Push(stack, part, absolute, false);

  std::u16string result = root;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) result += PATH_SEPARATOR;
    result += stack[i];
  }
  const bool trailing = relative.empty() || relative.back() == u'/' || relative.back() == u'\\';
  if (trailing && !result.empty() && result.back() != PATH_SEPARATOR) result += PATH_SEPARATOR;
  return result;
}

std::u16string JoinComponents(std::initializer_list<std::u16string_view> parts) {
  std::u16string result;
  for (std::u16string_view part : parts) {
    if (part.empty()) continue;
    if (!result.empty() && result.back() != PATH_SEPARATOR) result += PATH_SEPARATOR;
    if (!result.empty() && part.front() == PATH_SEPARATOR) part.remove_prefix(1);
    result += part;
  }
  return result;
}

std::u16string PathRoot(std::u16string_view path) { return RootOf(path); }

std::size_t PathRootLength(std::u16string_view path) { return RootLength(path); }

std::u16string ParentPath(std::u16string_view path) {
  path = TrimTrailing(path);
  const std::size_t slash = LastSeparator(path);
  if (slash == std::u16string_view::npos) return {};
  return std::u16string(TrimTrailing(path.substr(0, slash + 1)));
}

std::u16string FileNamePart(std::u16string_view path) {
  path = TrimTrailing(path);
  if (!path.empty() && path.size() <= RootLength(path)) return {};
  const std::size_t slash = LastSeparator(path);
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace platform
