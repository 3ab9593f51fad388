#include "util/zip_entry_guard.h"

#include "util/path_separators.h"

namespace {

// Windows drops trailing dots and spaces from a component, so any run of dots and spaces with at
// least two dots may mean the parent folder there.
bool IsClimbingComponent(std::u16string_view component) {
  std::size_t dots = 0;
  for (char16_t c : component) {
    if (c == u'.') {
      ++dots;
    } else if (c != u' ') {
      return false;
    }
  }
  return dots >= 2;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Unix file-type bits in the high half of the external attributes.
constexpr unsigned long UNIX_FILE_TYPE_MASK = 0170000;
constexpr unsigned long UNIX_SYMBOLIC_LINK = 0120000;

}  // namespace

bool IsUnsafeEntryName(std::u16string_view name) {
  if (name.empty()) return false;
  if (IsPathSeparator(name[0])) return true;
  if (name.size() >= 2 && name[1] == u':' && IsAsciiLetter(name[0])) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    if (IsClimbingComponent(name.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool IsSymbolicLinkEntry(const unz_file_info64& info) {
  // Only Unix-style archivers set these bits, whatever host system they record.
  return ((info.external_fa >> 16) & UNIX_FILE_TYPE_MASK) == UNIX_SYMBOLIC_LINK;
}
