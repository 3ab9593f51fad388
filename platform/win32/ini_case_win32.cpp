// Name matching in private-profile files lowers with the invariant locale, whatever the user's
// own locale is, so that a file matches the same way under every user setting.
#include "platform/win32/windows_api.h"
#include "platform/ini_text.h"
#include "platform/types.h"

namespace platform::ini {

char16_t FoldCase(char16_t unit) {
  if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? unit - u'A' + u'a' : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  wchar_t in = static_cast<wchar_t>(unit);
  wchar_t out = in;
  if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, &in, 1, &out, 1) != 1) return unit;
  return static_cast<char16_t>(out);
}

}  // namespace platform::ini
