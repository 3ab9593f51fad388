#include "immutable_flag.h"

#include <windows.h>

namespace test_support {

// Windows has no immutable attribute; the read-only one makes a replacement or a deletion of
// the file fail, which is what the tests need of it.
bool SetImmutable(const std::filesystem::path& path, bool on) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted =
      on ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return ::SetFileAttributesW(path.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL) != 0;
}

}  // namespace test_support
