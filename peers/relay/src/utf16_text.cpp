#include "utf16_text.h"

#include "platform/utf_codec.h"

std::optional<std::string> Utf16ToUtf8(const char16_t* text) {
  if (text == nullptr) return std::nullopt;
  const std::u16string_view view(text);
  if (!utf::IsWellFormedUtf16(view)) return std::nullopt;
  return utf::Utf16ToUtf8(view);
}
