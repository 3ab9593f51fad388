#include "host/full_path.h"

namespace {

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

// "C:\..." or a UNC name "\\server\share\..."; "\x" is relative to the current drive and "C:x" to
// that drive's current folder.
bool IsFullPath(std::u16string_view path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' &&
      (path[2] == u'\\' || path[2] == u'/'))
    return true;
  return path.size() >= 3 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'\\';
}
