// The web address a relay link carries.
#pragma once

#include <optional>
#include <string>

// The http:// or https:// address to download for link (UTF-8), or empty when it has none.
std::optional<std::string> AddressFromRelayLink(const std::string& link);
