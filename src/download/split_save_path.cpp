/*
 * Splits a save path into folder and file name once its dot components are resolved. Fold cuts the
 * path into components, keeps them on a stack that ".." pops, and joins what remains; it asks the
 * file system about links only at a "..".
 */
#include "download/split_save_path.h"

#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

std::vector<std::u16string> Components(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is stored too.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::u16string Join(bool absolute, const std::vector<std::u16string>& parts) {
  std::u16string path;
  if (absolute) path += platform::PATH_SEPARATOR;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += platform::PATH_SEPARATOR;
    path += parts[i];
  }
  return path;
}

// Folds "." and ".." and repeated separators, never above the root. A ".." after a symbolic link
// leaves the link's target, not the link's folder, as the system resolves it; a ".." after a
// link that leads nowhere gives false.
bool Fold(std::u16string_view path, std::u16string& folded) {
  bool absolute = !path.empty() && path.front() == platform::PATH_SEPARATOR;
  std::vector<std::u16string> stack;
  for (std::u16string& part : Components(path)) {
    if (part == u".") continue;
    if (part != u"..") {
      stack.push_back(std::move(part));
      continue;
    }
    // Nothing is left to leave here, so "/../x" folds to "/x".
    if (stack.empty()) continue;
    const std::u16string prefix = Join(absolute, stack);
    if (platform::IsSymbolicLink(prefix)) {
      const std::u16string target = platform::CanonicalPath(prefix);
      if (target.empty()) return false;
      // The target replaces the whole stack. If /a/link points to /b/c, "/a/link/../x" continues
      // with b and c, and the pop below leaves b, giving "/b/x".
      absolute = true;
      stack = Components(target);
    }
    if (!stack.empty()) stack.pop_back();
  }
  folded = Join(absolute, stack);
  // Join writes no trailing separator, so "/a/b/" gets its own back here; a lone root already ends
  // in one.
  if (!path.empty() && IsSeparator(path.back()) && !folded.empty() &&
      folded.back() != platform::PATH_SEPARATOR) {
    folded += platform::PATH_SEPARATOR;
  }
  return true;
}

}  // namespace

SplitPath SplitSavePath(std::u16string_view path) {
  SplitPath split;
  std::u16string folded;
  if (!Fold(path, folded)) return split;
  split.fileName = platform::FileNamePart(folded);
  split.folder = platform::ParentPath(folded);
  return split;
}
