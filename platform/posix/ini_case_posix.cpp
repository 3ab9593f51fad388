// Name matching in private-profile files lowers through the C.UTF-8 locale, whatever the
// process's own locale is, so that a file matches the same way under every user setting.
#include <cwctype>

#include <locale.h>
#include <wctype.h>

#include "platform/ini_text.h"

namespace platform::ini {
namespace {

locale_t CaseLocale() {
  static locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

char16_t FoldCase(char16_t unit) {
  if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? unit - u'A' + u'a' : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  locale_t locale = CaseLocale();
  if (locale == static_cast<locale_t>(0)) return unit;
  const wint_t lowered = ::towlower_l(static_cast<wint_t>(unit), locale);
  return lowered <= 0xFFFF ? static_cast<char16_t>(lowered) : unit;
}

}  // namespace platform::ini
