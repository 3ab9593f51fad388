/*
 * Filesystem helpers for tests: they turn text and paths into UTF-16, write files, inspect and
 * remove write permission, and flatten a folder tree into a sorted list of names that can be
 * compared in one step. A failed write or permission change throws, while errors met in stepping
 * through a tree are dropped.
 */
#include "util_test_support.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/utf_codec.h"

namespace util_test {

std::u16string Wide(const std::string& text) { return utf::Utf8ToUtf16(text); }

std::u16string Wide(const fs::path& path) { return Wide(path.string()); }

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool IsOwnerWritable(const fs::path& path) {
  return (fs::symlink_status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

std::vector<std::string> ListTree(const fs::path& root) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string name = fs::relative(it->path(), root).generic_string();
    // is_directory follows links, so without the second test a link to a folder would be marked
    // like a real one.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) name += '/';
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace util_test
