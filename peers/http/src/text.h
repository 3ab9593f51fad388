// UTF-16 to UTF-8 for addresses and headers; a request with broken text is refused.
#pragma once

#include <string>
#include <string_view>

namespace nuvo_http {

// False for unpaired surrogates.
bool ToUtf8(std::u16string_view text, std::string& out);

}  // namespace nuvo_http
