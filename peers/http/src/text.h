// UTF-16 <-> UTF-8 for addresses, headers and file paths.
#pragma once

#include <string>
#include <string_view>

namespace nuvo_http {

// False for unpaired surrogates.
bool ToUtf8(std::u16string_view text, std::string& out);
std::u16string FromUtf8(std::string_view text);

}  // namespace nuvo_http
