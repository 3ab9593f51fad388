// UTF-16 paths <-> the bytes the POSIX calls take. Shared by the POSIX backend files.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

// UTF-8 form of path. FALSE (last error ERROR_INVALID_PARAMETER) for an empty path or one with an
// embedded NUL, which would otherwise name a different, shorter path.
bool ToNativePath(std::u16string_view path, std::string& native);

std::u16string FromNativePath(std::string_view native);

}  // namespace platform::posix
