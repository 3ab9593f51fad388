// A response body kept in a new temporary file.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char16_t TEMP_FILE_PREFIX[] = u"HTM";

// Writes size bytes of data to a new unique file "HTM…" in the temporary folder, in one write.
// outName receives the file's path as soon as the file exists, also when writing then fails, so
// that the caller can delete it. False for no data, size 0, or any failure.
bool WriteTempFile(const std::uint8_t* data, std::uint32_t size, std::u16string& outName);
