// What a backend gives the private-profile routines (ini_file.cpp): the whole-file reads and the
// atomic replacement on its own file calls, and the format of files without a byte-order mark.
// Failures set the last error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_text.h"

namespace platform::ini {

enum class ReadResult { OK, MISSING, FAILED };

// The whole file; MISSING when it (or its folder) does not exist. A regular file only.
ReadResult ReadWholeFile(const std::u16string& path, std::string& content);

// The file a write replaces: the target of a link, else path itself. Nothing when the system
// cannot name path.
std::optional<std::u16string> WriteTarget(const std::u16string& path);

// Puts content in place of the file at once (written beside it, then renamed over it), keeping
// the old file's permissions or attributes when it exists. A read-only file is refused
// (ERROR_ACCESS_DENIED).
bool ReplaceWholeFile(const std::u16string& path, bool exists, std::string_view content);

// Windows: the ANSI code page and CRLF, as the system's routines write a new file; Linux: UTF-8
// and LF.
PlainFormat PlainFileFormat();

}  // namespace platform::ini
