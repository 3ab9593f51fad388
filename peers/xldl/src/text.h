// UTF-16 <-> UTF-8 for the records' strings; broken surrogates become U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xldl {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// A NUL-terminated field of at most capacity characters; the field's end stops the text.
std::u16string FieldText(const char16_t* field, std::size_t capacity);

// Copies text into buffer, cut to capacity - 1 characters (never inside a surrogate pair) and
// NUL-terminated; capacity must be at least 1. The number of characters written without the NUL.
std::int32_t CopyCut(std::u16string_view text, char16_t* buffer, std::int32_t capacity);

}  // namespace xldl
