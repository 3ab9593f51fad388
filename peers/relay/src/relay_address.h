// The web address a relay link carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether text begins with lowerPrefix (lower-case ASCII), ignoring the case of text's letters:
// schemes and link fields are case-blind.
bool StartsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix);

// The http:// or https:// address to download for link (UTF-8), or empty when it has none.
std::optional<std::string> AddressFromRelayLink(const std::string& link);
