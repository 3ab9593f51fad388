#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "util/file_tree.h"
#include "util/path_separators.h"

namespace {

// Depth first; failures of single entries are passed over. True if folder itself was removed.
bool RemoveTree(const std::u16string& folder) {
  std::vector<platform::DirectoryEntry> entries;
  if (platform::ListDirectory(folder, entries)) {
    for (const platform::DirectoryEntry& entry : entries) {
      if (entry.name.empty() || entry.name == u"." || entry.name == u"..") continue;
      std::u16string child = folder;
      child += platform::PATH_SEPARATOR;
      child += entry.name;
      // The link itself goes; whatever it points to is not part of this tree.
      if (entry.isSymbolicLink || platform::IsSymbolicLink(child)) {
        platform::DeleteFile(child);
        continue;
      }
      if (platform::IsReadOnly(child)) platform::SetReadOnly(child, false);
      if (entry.isDirectory) {
        RemoveTree(child);
      } else {
        platform::DeleteFile(child);
      }
    }
  }
  return platform::RemoveDirectory(folder) != FALSE;
}

}  // namespace

bool DeleteTree(const std::u16string& path) {
  if (path.empty()) return false;
  std::u16string folder = ToSystemSeparators(path);
  if (EndsWithSeparator(folder)) folder.pop_back();
  // An empty remainder would name the root of the file system.
  if (folder.empty() || platform::IsSymbolicLink(folder)) return false;
  return RemoveTree(folder);
}
