// UTF-16 paths <-> the wide strings the Win32 calls take (the same units: wchar_t is 16 bits on
// Windows). Shared by the Win32 backend files.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// FALSE (last error ERROR_INVALID_PARAMETER) for an empty path or one with an embedded NUL, which
// would otherwise name a different, shorter path.
bool ToWidePath(std::u16string_view path, std::wstring& wide);

inline std::wstring ToWide(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

inline std::u16string FromWide(std::wstring_view text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// The folder part of a wide path ("." when it has none), and its last component.
std::wstring FolderOf(const std::wstring& path);
std::wstring NameOf(const std::wstring& path);

}  // namespace platform::win32
