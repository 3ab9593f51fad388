// UTF-16 paths <-> the bytes the POSIX calls take. Shared by the POSIX backend files.
#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform::posix {

// Exported for the cabinet fuzz target, which compiles cabinet_posix.cpp itself.
//
// UTF-8 form of path. FALSE (last error ERROR_INVALID_PARAMETER) for an empty path or one with an
// embedded NUL, which would otherwise name a different, shorter path.
NUVO_PLATFORM_API bool ToNativePath(std::u16string_view path, std::string& native);

NUVO_PLATFORM_API std::u16string FromNativePath(std::string_view native);

}  // namespace platform::posix
