// C library streams opened by UTF-16 path, with 64-bit positions. Any thread; the stream belongs
// to the caller, who closes it with std::fclose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

// mode is an fopen mode ("rb", "wb", ...). The letter 'x' after 'w' creates the file and fails
// when anything, a symbolic link included, already exists at path. The stream is not inherited
// by child processes. nullptr on failure, with the last error set.
NUVO_PLATFORM_API std::FILE* OpenFileStream(const std::u16string& path, const char* mode);

// origin is SEEK_SET, SEEK_CUR or SEEK_END. FALSE on failure.
NUVO_PLATFORM_API BOOL SeekFileStream(std::FILE* stream, std::int64_t offset, int origin);
// Current position, -1 on failure.
NUVO_PLATFORM_API std::int64_t TellFileStream(std::FILE* stream);

}  // namespace platform
