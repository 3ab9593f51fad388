#include "platform/win32/kernel_object_name_win32.h"

#include <cwchar>

#include "platform/win32/kernel_handle_win32.h"

namespace platform::win32 {

std::wstring EscapeObjectName(std::u16string_view name) {
  std::wstring escaped;
  for (char16_t unit : name) {
    const bool plain = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
                       (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u'.' ||
                       unit == u'-';
    if (plain) {
      escaped += static_cast<wchar_t>(unit);
    } else {
      wchar_t code[8];
      std::swprintf(code, 8, L"%%%04X", static_cast<unsigned>(unit));
      escaped += code;
    }
  }
  return escaped;
}

std::wstring PerProcessObjectName(std::wstring_view kind, std::u16string_view name) {
  return L"Local\\" + std::wstring(kind) + L"-" + std::to_wstring(::GetCurrentProcessId()) +
         L"-" + EscapeObjectName(name);
}

}  // namespace platform::win32
