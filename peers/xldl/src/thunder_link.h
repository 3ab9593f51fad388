// The address a link names: http and https links stand for themselves; a thunder link is
// "thunder://" + base64("AA" + address + "ZZ").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xldl {

// The http or https address, or nothing for any other or a malformed link.
std::optional<std::string> ResolveLink(std::string_view link);

}  // namespace xldl
