// The file-time arithmetic both backends share: pure calendar and epoch conversions.
#include "platform/file_times.h"

#include "platform/last_error.h"

namespace platform {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t EPOCH_DIFFERENCE_SECONDS = 11644473600LL;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. January and February therefore
  // belong to the year before.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 gives
  // 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// DOS years reach 2107, so the century rule matters: 2100 has no 29 February.
bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// Times before 1601 become 0, since ticks are unsigned. Nanoseconds are cut to whole 100 ns ticks,
// so 250 adds 2.
std::uint64_t UnixTimeToFileTimeTicks(std::int64_t seconds, std::uint32_t nanoseconds) {
  const std::int64_t since1601 = seconds + EPOCH_DIFFERENCE_SECONDS;
  if (since1601 < 0) return 0;
  return static_cast<std::uint64_t>(since1601) * FILE_TIME_TICKS_PER_SECOND + nanoseconds / 100;
}

std::int64_t FileTimeTicksToUnixSeconds(std::uint64_t ticks) {
  return static_cast<std::int64_t>(ticks / FILE_TIME_TICKS_PER_SECOND) - EPOCH_DIFFERENCE_SECONDS;
}

// Unpacks the bit fields and takes them as UTC, with no time zone shift. A date of 0x5A21 gives
// 45, 1 and 1, which is 2025-01-01.
BOOL DosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, FileTime* result) {
  static constexpr unsigned DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned year = 1980u + (dosDate >> 9);
  const unsigned month = (dosDate >> 5) & 0x0F;
  const unsigned day = dosDate & 0x1F;
  const unsigned hour = dosTime >> 11;
  const unsigned minute = (dosTime >> 5) & 0x3F;
  // Stored in two-second steps, so the raw values 30 and 31 give 60 and 62 and are refused below.
  const unsigned second = (dosTime & 0x1F) * 2u;
  if (result == nullptr || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
      second > 59) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The month was checked above, which keeps this index within the array.
  const unsigned monthDays = DAYS_IN_MONTH[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > monthDays) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                               minute * 60 + second;
  result->ticks = UnixTimeToFileTimeTicks(seconds, 0);
  return TRUE;
}

}  // namespace platform
