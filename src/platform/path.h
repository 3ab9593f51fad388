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

// Folder part of a path without trailing separator ("" when there is none).
NUVO_PLATFORM_API std::u16string ParentPath(std::u16string_view path);
// Last component.
NUVO_PLATFORM_API std::u16string FileNamePart(std::u16string_view path);

}  // namespace platform
