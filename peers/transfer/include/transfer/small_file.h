// Small text files the download peers keep beside a working file: read whole within a bound, and
// replaced whole (a temporary file renamed over the old one), so a crash never leaves half a file.
// Their text is a record: a magic line, "key=value" lines, and "end".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace transfer {

// False when the file cannot be read or holds more than limit bytes.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text);

// Writes text to "<path>.tmp" and renames it over path, syncing it first when durable; on failure
// the temporary file is removed and path keeps what it held.
bool ReplaceSmallFile(const std::string& path, const std::string& text, bool durable);

// Calls take(key, value) for each line of a record that begins with magic; a false from take
// refuses the record. False when the record is malformed, cut short or has no "end".
bool ParseRecord(std::string_view text, std::string_view magic,
                 const std::function<bool(std::string_view key, std::string_view value)>& take);

// A whole non-negative decimal number.
bool ParseRecordNumber(std::string_view text, std::int64_t& value);

// Whether a value can stand in a record (no line break in it).
bool FitsRecord(const std::string& value);

}  // namespace transfer
