// UTF-16 from the worker to UTF-8 for libcurl and the file system.
#pragma once

#include <optional>
#include <string>

// Empty optional for a null pointer or an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(const char16_t* text);
// Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
