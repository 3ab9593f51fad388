// Private-profile (INI) files with WritePrivateProfileStringW semantics: the write creates the
// file, the section and the key as needed, replaces a key's value in place and keeps every other
// line. Files are UTF-8 on every system (the Windows routine would write the ANSI code page). A
// write never leaves a half-written file behind (it replaces the file atomically). Any thread; no
// two threads should write the same file at once.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

// FALSE when the file cannot be written (for example its folder does not exist); no folder is
// created.
NUVO_PLATFORM_API
BOOL WritePrivateProfileString(const std::u16string& section, const std::u16string& key,
                               const std::u16string& value, const std::u16string& filePath);

// The value, or defaultValue when the file, the section or the key is absent.
NUVO_PLATFORM_API
std::u16string GetPrivateProfileString(const std::u16string& section, const std::u16string& key,
                                       const std::u16string& defaultValue,
                                       const std::u16string& filePath);

}  // namespace platform
