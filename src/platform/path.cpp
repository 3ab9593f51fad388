// Path algebra on strings; the backend gives the separator (posix/path_separator_posix.cpp).
#include "platform/path.h"

#include <vector>

namespace platform {
namespace {

constexpr std::u16string_view PARENT = u"..";
constexpr std::u16string_view CURRENT = u".";

// Splits at any of the given separators, dropping empty components.
std::vector<std::u16string_view> Split(std::u16string_view path, bool acceptBackslash) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const bool atEnd = i == path.size();
    if (atEnd || path[i] == PATH_SEPARATOR || (acceptBackslash && path[i] == u'\\')) {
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

bool IsSeparator(char16_t c) { return c == PATH_SEPARATOR; }

// The path without trailing separators, keeping a lone root.
std::u16string_view TrimTrailing(std::u16string_view path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

}  // namespace

std::u16string JoinPath(std::u16string_view base, std::u16string_view relative) {
  const bool absolute = !base.empty() && IsSeparator(base.front());
  std::vector<std::u16string_view> stack;
  for (std::u16string_view part : Split(base, false)) Push(stack, part, absolute, true);
  for (std::u16string_view part : Split(relative, true)) Push(stack, part, absolute, false);

  std::u16string result;
  if (absolute) result += PATH_SEPARATOR;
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

std::u16string ParentPath(std::u16string_view path) {
  path = TrimTrailing(path);
  const std::size_t slash = path.find_last_of(PATH_SEPARATOR);
  if (slash == std::u16string_view::npos) return {};
  return std::u16string(TrimTrailing(path.substr(0, slash + 1)));
}

std::u16string FileNamePart(std::u16string_view path) {
  path = TrimTrailing(path);
  if (path.size() == 1 && IsSeparator(path.front())) return {};
  const std::size_t slash = path.find_last_of(PATH_SEPARATOR);
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace platform
