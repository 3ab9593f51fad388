// Names of the seam's named kernel objects. A caller's name is escaped so that it can neither
// reach another namespace ("Global\...") nor collide with another escaped name; the prefix makes
// the object private to this process.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// Every UTF-16 unit outside [A-Za-z0-9_.-] becomes "%XXXX".
std::wstring EscapeObjectName(std::u16string_view name);

// "Local\<kind>-<process id>-<escaped name>".
std::wstring PerProcessObjectName(std::wstring_view kind, std::u16string_view name);

}  // namespace platform::win32
