// UTF-16 <-> UTF-8 for the records' strings; broken surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace xldl {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// A NUL-terminated field of at most capacity characters; the field's end stops the text.
std::u16string FieldText(const char16_t* field, std::size_t capacity);

}  // namespace xldl
