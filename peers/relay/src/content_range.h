// Whether a 206 answer continues the bytes we have.
#pragma once

#include <cstdint>
#include <string_view>

// True when contentRange ("bytes first-last/total") begins at offset and, when knownTotal is
// not 0, is a part of a file of that size; total is set to the file's size then.
bool RangeContinues(std::string_view contentRange, std::int64_t offset, std::int64_t knownTotal,
                    std::int64_t& total);
