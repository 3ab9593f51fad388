// C library streams opened by UTF-16 path, with 64-bit positions. Any thread; the stream belongs
// to the caller, who closes it with std::fclose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/types.h"

namespace platform {

// mode is an fopen mode ("rb", "wb", ...). The letter 'x' after 'w' creates the file and fails
// when anything, a symbolic link included, already exists at path. The stream is not inherited
// by child processes. nullptr on failure, with the last error set.
std::FILE* OpenFileStream(const std::u16string& path, const char* mode);

// origin is SEEK_SET, SEEK_CUR or SEEK_END. FALSE on failure.
BOOL SeekFileStream(std::FILE* stream, std::int64_t offset, int origin);
// Current position, -1 on failure.
std::int64_t TellFileStream(std::FILE* stream);

}  // namespace platform
