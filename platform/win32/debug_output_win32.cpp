#include "platform/debug_output.h"

#include <string>

#include "platform/win32/windows_api.h"

namespace platform {

void OutputDebugString(std::u16string_view text) {
  const std::u16string terminated(text);
  ::OutputDebugStringW(reinterpret_cast<const wchar_t*>(terminated.c_str()));
}

}  // namespace platform
