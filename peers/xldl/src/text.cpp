#include "text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace xldl {

std::u16string FieldText(const char16_t* field, std::size_t capacity) {
  // The record is packed: read the characters through a byte copy.
  std::vector<char16_t> copy(capacity);
  std::memcpy(copy.data(), field, capacity * sizeof(char16_t));
  std::size_t length = 0;
  while (length < capacity && copy[length] != u'\0') ++length;
  return std::u16string(copy.data(), length);
}

std::int32_t CopyCut(std::u16string_view text, char16_t* buffer, std::int32_t capacity) {
  std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  // Half a pair would be a broken character at the end of the cut text.
  if (length > 0 && length < text.size() && utf::IsHighSurrogate(text[length - 1])) {
    --length;
  }
  std::copy_n(text.data(), length, buffer);
  buffer[length] = u'\0';
  return static_cast<std::int32_t>(length);
}

}  // namespace xldl
