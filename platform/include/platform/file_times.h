// File time stamps in the Win32 shape: 100-nanosecond intervals since 1601-01-01. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

struct FileTime {
  std::uint64_t ticks = 0;
};

constexpr std::uint64_t FILE_TIME_TICKS_PER_SECOND = 10000000ULL;

// Times of the entry at path itself (a symbolic link is not followed). A system without creation
// times reports the last status change as creation time. FALSE when path cannot be read.
NUVO_PLATFORM_API
BOOL GetFileTimes(const std::u16string& path, FileTime* creation, FileTime* lastAccess,
                  FileTime* lastWrite);

// Sets the times given; nullptr leaves one as it is. A system without settable creation times
// ignores creation. The entry at path itself is stamped (a symbolic link is not followed).
NUVO_PLATFORM_API
BOOL SetFileTimes(const std::u16string& path, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite);

// MS-DOS date (bits 15-9 year since 1980, 8-5 month, 4-0 day) and time (15-11 hour, 10-5 minute,
// 4-0 seconds / 2) as a file time on the same clock. FALSE for a date or time out of range.
NUVO_PLATFORM_API
BOOL DosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, FileTime* result);

// A file time read as the local wall clock, converted to UTC with the time-zone rules in force at
// that date.
NUVO_PLATFORM_API BOOL LocalFileTimeToFileTime(const FileTime& local, FileTime* utc);

// Seconds since 1970-01-01 UTC <-> file time.
NUVO_PLATFORM_API
std::uint64_t UnixTimeToFileTimeTicks(std::int64_t seconds, std::uint32_t nanoseconds);
NUVO_PLATFORM_API std::int64_t FileTimeTicksToUnixSeconds(std::uint64_t ticks);

}  // namespace platform
