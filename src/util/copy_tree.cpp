#include <vector>

#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/path.h"
#include "util/file_tree.h"

namespace {

constexpr std::size_t MAX_ENTRY_PATH = 259;

// Creates target and its parent, no further up.
void CreateTargetRoot(const std::u16string& target) {
  const std::size_t last = target.find_last_of(u"\\/");
  if (last != std::u16string::npos && last != 0) EnsureDirectory(target.substr(0, last));
  EnsureDirectory(target);
}

bool CopyEntry(const platform::DirectoryEntry& entry, const std::u16string& from,
               const std::u16string& to) {
  if (entry.isDirectory) {
    // A link in the target is replaced, never entered.
    if (platform::IsSymbolicLink(to)) {
      platform::DeleteFile(to);
    } else {
      platform::SetReadOnly(to, false);
    }
    return CopyTree(from, to);
  }
  // The copy replaces a link at the target instead of writing through it, and comes out writable.
  if (platform::CopyFileReplaceFast(from, to)) return true;
  // A read-only target refuses to be replaced until it is made writable.
  if (platform::GetLastError() != ERROR_ACCESS_DENIED || platform::IsSymbolicLink(to) ||
      !platform::IsReadOnly(to) || !platform::SetReadOnly(to, false)) {
    return false;
  }
  return platform::CopyFileReplaceFast(from, to);
}

}  // namespace

bool CopyTree(const std::u16string& source, const std::u16string& target) {
  if (source.empty() || target.empty() || !platform::PathFileExists(source)) return false;
  if (!platform::PathFileExists(target)) CreateTargetRoot(target);

  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ListDirectory(source, entries)) return false;

  bool allCopied = true;
  for (const platform::DirectoryEntry& entry : entries) {
    if (entry.name.empty() || entry.name == u"." || entry.name == u"..") continue;
    const std::u16string from = platform::JoinPath(source, entry.name);
    const std::u16string to = platform::JoinPath(target, entry.name);
    if (from.size() > MAX_ENTRY_PATH || to.size() > MAX_ENTRY_PATH) continue;
    // Links inside the source may point anywhere; the copy stays within the tree it was given.
    if (entry.isSymbolicLink) continue;
    if (!CopyEntry(entry, from, to)) allCopied = false;
  }
  return allCopied;
}
