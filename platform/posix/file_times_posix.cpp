/*
 * Reads and sets file times, converting between FileTime ticks and timespec on the way in and out.
 * Both path functions act on a symbolic link itself, and a null pointer means that the caller does
 * not want that time.
 */
#include "platform/file_times.h"

#include <cerrno>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/last_error.h"
#include "platform/posix/native_path_posix.h"

namespace platform {

namespace {

timespec ToTimespec(const FileTime& time) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(FileTimeTicksToUnixSeconds(time.ticks));
  // A tick is 100 nanoseconds: a remainder of 1,234,567 ticks becomes 123,456,700 ns.
  ts.tv_nsec = static_cast<long>((time.ticks % FILE_TIME_TICKS_PER_SECOND) * 100);
  return ts;
}

FileTime FromTimespec(const timespec& ts) {
  return FileTime{UnixTimeToFileTimeTicks(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec))};
}

}  // namespace

BOOL GetFileTimes(const std::u16string& path, FileTime* creation, FileTime* lastAccess,
                  FileTime* lastWrite) {
  std::string native;
  if (!posix::ToNativePath(path, native)) return FALSE;
  struct stat st{};
  if (::lstat(native.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // The creation slot receives st_ctim, the time of the last status change.
  if (creation != nullptr) *creation = FromTimespec(st.st_ctim);
  if (lastAccess != nullptr) *lastAccess = FromTimespec(st.st_atim);
  if (lastWrite != nullptr) *lastWrite = FromTimespec(st.st_mtim);
  return TRUE;
}

// The creation time is accepted and ignored, because utimensat sets only access and modification
// times.
BOOL SetFileTimes(const std::u16string& path, const FileTime*, const FileTime* lastAccess,
                  const FileTime* lastWrite) {
  timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves a time as it is, so an absent argument changes nothing.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (lastAccess != nullptr) times[0] = ToTimespec(*lastAccess);
  if (lastWrite != nullptr) times[1] = ToTimespec(*lastWrite);
  std::string native;
  if (!posix::ToNativePath(path, native)) return FALSE;
  if (::utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FileTime& local, FileTime* utc) {
  if (utc == nullptr) return FALSE;
  // The wall-clock fields of the local time, then mktime for the zone's offset on that date.
  const time_t wall = static_cast<time_t>(FileTimeTicksToUnixSeconds(local.ticks));
  struct tm fields{};
  if (::gmtime_r(&wall, &fields) == nullptr) return FALSE;
  // A negative value lets mktime decide whether daylight saving applied on that date. In a zone
  // two hours ahead of UTC, 12:00 becomes 10:00 UTC.
  fields.tm_isdst = -1;
  const time_t converted = ::mktime(&fields);
  if (converted == static_cast<time_t>(-1) && wall != static_cast<time_t>(-1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The conversion works in whole seconds, so the ticks below one second are added back from the
  // input.
  utc->ticks = UnixTimeToFileTimeTicks(converted, 0) + local.ticks % FILE_TIME_TICKS_PER_SECOND;
  return TRUE;
}

}  // namespace platform
