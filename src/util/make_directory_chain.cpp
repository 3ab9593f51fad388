/*
 * Creates folders from the top down, one for each prefix ending before a separator, so a parent is
 * tried before its child.
 */
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "util/file_tree.h"
#include "util/path_separators.h"

namespace {

constexpr std::size_t MAX_CHAIN_LENGTH = 260;

bool CreateOneFolder(const std::u16string& folder) {
  if (platform::CreateDirectory(folder)) return true;
  return platform::GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool MakeDirectoryChain(const std::u16string& path) {
  if (IsRootPath(path)) return true;
  if (path.size() > MAX_CHAIN_LENGTH) return false;
  bool outcome = false;
  std::size_t from = 0;
  while (from < path.size()) {
    std::size_t separator = path.find(u'\\', from);
    if (separator == std::u16string::npos) separator = path.find(u'/', from);
    if (separator == std::u16string::npos) break;
    // A leading separator has an empty prefix and is skipped. For a\b\c this tries a, then a\b; a
    // failure does not stop the walk.
    if (separator != 0) outcome = CreateOneFolder(ToSystemSeparators(path.substr(0, separator)));
    from = separator + 1;
  }
  return outcome;
}
