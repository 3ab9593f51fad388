// Small text files the download peers keep beside a working file: read whole within a bound, and
// replaced whole (a temporary file renamed over the old one), so a crash never leaves half a file.
#pragma once

#include <cstddef>
#include <string>

namespace transfer {

// False when the file cannot be read or holds more than limit bytes.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text);

// Writes text to "<path>.tmp" and renames it over path, syncing it first when durable; on failure
// the temporary file is removed and path keeps what it held.
bool ReplaceSmallFile(const std::string& path, const std::string& text, bool durable);

}  // namespace transfer
