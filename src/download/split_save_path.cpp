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

// root ("/", "C:\\", or empty for a relative path) followed by the parts.
std::u16string Join(const std::u16string& root, const std::vector<std::u16string>& parts) {
  std::u16string path = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += platform::PATH_SEPARATOR;
    path += parts[i];
  }
  return path;
}

// Folds "." and ".." and repeated separators, never above the root (a drive's too). A ".." after
// a symbolic link leaves the link's target, not the link's folder, as the system resolves it; a
// ".." after a link that leads nowhere gives false.
bool Fold(std::u16string_view path, std::u16string& folded) {
  std::u16string root = platform::PathRoot(path);
  std::vector<std::u16string> stack;
  for (std::u16string& part : Components(path.substr(platform::PathRootLength(path)))) {
    if (part == u".") continue;
    if (part != u"..") {
      stack.push_back(std::move(part));
      continue;
    }
    if (stack.empty()) continue;
    const std::u16string prefix = Join(root, stack);
    if (platform::IsSymbolicLink(prefix)) {
      const std::u16string target = platform::CanonicalPath(prefix);
      if (target.empty()) return false;
      root = platform::PathRoot(target);
      stack = Components(std::u16string_view(target).substr(platform::PathRootLength(target)));
    }
    if (!stack.empty()) stack.pop_back();
  }
  folded = Join(root, stack);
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
