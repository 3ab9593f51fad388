#include "relay_service/relay_link.h"

#include <string_view>

namespace {

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool PrefixEqualsIgnoringCase(std::u16string_view text, std::u16string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (LowerAscii(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

void MakeRelayLink(std::u16string& link) {
  if (link.size() < 4) return;
  if (PrefixEqualsIgnoringCase(link, u"rela")) {
    link += u"|k=1|";
  } else if (PrefixEqualsIgnoringCase(link, u"http")) {
    link.insert(0, u"relay://k=1|");
  }
}
