// Building paths. Literal paths of the worker are joins of their components; the separator is
// the system's. Pure functions: any thread.
#pragma once

#include <string>
#include <initializer_list>
#include <string_view>

#include "platform/export.h"

namespace platform {

// '/' on POSIX, '\\' on Windows.
extern NUVO_PLATFORM_API const char16_t PATH_SEPARATOR;

// base + separator + relative, with "." and ".." components of relative folded into the result
// and repeated separators collapsed. An empty relative gives base with a trailing separator.
// A trailing separator of relative is kept.
NUVO_PLATFORM_API std::u16string JoinPath(std::u16string_view base, std::u16string_view relative);

// Components joined with the system's separator: JoinComponents({u"plugin", u"xunlei"}).
NUVO_PLATFORM_API std::u16string JoinComponents(std::initializer_list<std::u16string_view> parts);

// The root a path starts with, which ".." never climbs above, written with the system's
// separator: "/" on POSIX; on Windows "C:\", "\\?\C:\", "\\server\share\" or a lone "\".
// Empty for a relative path.
NUVO_PLATFORM_API std::u16string PathRoot(std::u16string_view path);
// The characters of path that its root takes as written.
NUVO_PLATFORM_API std::size_t PathRootLength(std::u16string_view path);

// Folder part of a path without trailing separator ("" when there is none).
NUVO_PLATFORM_API std::u16string ParentPath(std::u16string_view path);
// Last component.
NUVO_PLATFORM_API std::u16string FileNamePart(std::u16string_view path);

}  // namespace platform
