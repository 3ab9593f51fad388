/*
 * Converts the packed stamp to a system file time, leaving the file untouched if a step before the
 * last fails.
 */
#include "platform/file_times.h"
#include "util/unzip_to_folder.h"

void SetFileTimeFromDos(const std::u16string& path, std::uint32_t dosDateTime) {
  platform::FileTime creation;
  platform::FileTime lastAccess;
  platform::FileTime lastWrite;
  if (!platform::GetFileTimes(path, &creation, &lastAccess, &lastWrite)) return;
  platform::FileTime local;
  platform::FileTime stamp;
  // For 0x58210000 the date half is 0x5821, 1 January 2024, and the time half is 0, midnight.
  if (!platform::DosDateTimeToFileTime(static_cast<std::uint16_t>(dosDateTime >> 16),
                                       static_cast<std::uint16_t>(dosDateTime & 0xFFFF), &local) ||
      !platform::LocalFileTimeToFileTime(local, &stamp)) {
    return;
  }
  platform::SetFileTimes(path, &stamp, nullptr, &stamp);
}
