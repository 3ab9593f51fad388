/*
 * Helpers for tests that work on real files: converting UTF-8 text to UTF-16, writing files,
 * changing and reading permission bits, and listing a folder tree. They share no state. Failed
 * writes and permission changes throw, while the listing swallows iteration errors.
 */
#include "util_test_support.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace util_test {

std::u16string Wide(const std::string& text) {
  std::u16string result;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    std::size_t length = 1;
    if (c >= 0xF0) {
      cp = c & 0x07;
      length = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      length = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      length = 2;
    }
    // Each following byte adds six bits. A sequence cut short by the end of the text yields what
    // was gathered so far.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    // Above the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (cp >> 10));
      result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      result += static_cast<char16_t>(cp);
    }
  }
  return result;
}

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
  // A root that cannot be opened gives an empty list.
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) name += '/';
    entries.push_back(name);
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace util_test
