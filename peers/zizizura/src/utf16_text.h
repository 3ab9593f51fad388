// UTF-16 <-> UTF-8 for the library's wide interface.
#pragma once

#include <string>
#include <string_view>

namespace zizizura {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// Invalid sequences become U+FFFD.
std::u16string ToUtf16(std::string_view text);

}  // namespace zizizura
