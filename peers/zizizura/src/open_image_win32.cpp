#include "open_image.h"

#include <cwchar>

namespace zizizura {

// The wide call: a narrow name goes through the ANSI code page and loses what it cannot spell.
std::FILE* OpenImageForReading(const std::u16string& path) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return ::_wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
}

}  // namespace zizizura
