/*
 * Fills error records: clears them, stores the source position, finds the system's text for a code
 * and joins message parts within fixed-size arrays. CopyCut does the bounded copying for source
 * names and messages alike. Text lost from a message raises the record's truncated flag, while a
 * shortened source name does not.
 */
#include "sigcheck/error_message.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/last_error.h"

namespace {

// One unit is kept back for the terminator.
constexpr std::size_t MESSAGE_CHARACTERS = ERROR_MESSAGE_UNITS - 1;

}  // namespace

bool CopyCut(char16_t* destination, std::size_t units, std::u16string_view text) {
  // units must be at least 1, since units - 1 would wrap at 0. With units 4, "abc" fits and
  // returns true, while "abcd" is stored as "abc" and returns false.
  const std::size_t count = std::min(text.size(), units - 1);
  std::copy_n(text.data(), count, destination);
  destination[count] = u'\0';
  return count == text.size();
}

void ClearErrorRecord(ErrorRecord& record) {
  record.truncated = 0;
  record.code = 0;
  record.category = static_cast<std::uint32_t>(THREADERRORTYPE::NON);
  std::memset(record.module, 0, sizeof(record.module));
  std::memset(record.sourceFile, 0, sizeof(record.sourceFile));
  record.line = 0;
  std::memset(record.message, 0, sizeof(record.message));
  record.time = SystemTime{};
}

void StoreErrorSource(ErrorRecord& record, const char16_t* sourceFile, std::uint32_t line) {
  std::u16string_view source = sourceFile == nullptr ? u"" : sourceFile;
  const std::size_t slash = source.rfind(u'\\');
  if (slash != std::u16string_view::npos) source.remove_prefix(slash + 1);
  CopyCut(record.sourceFile, ERROR_SOURCE_UNITS, source);
  record.line = line;
}

const char16_t* MessageModuleForCode(DWORD code) {
  if (code >= 12000 && code <= 12175) return u"wininet.dll";
  // Bits 16 to 28 are the facility of an HRESULT, and the mask drops the three bits above them:
  // 0xC00E0001 shifts to 0xC00E and leaves 0x000E.
  if (((code >> 16) & 0x1FFF) == 0x000E) return u"mqutil.dll";
  if (code >= 2100 && code <= 2999) return u"netmsg.dll";
  return nullptr;
}

std::u16string SystemErrorText(const char16_t* module, DWORD code) {
  // Modules carry no message tables on this system, so a named module's table never has the
  // code and the system's table serves.
  (void)module;
  const std::u16string full = platform::FormatSystemMessage(code);
  std::u16string_view text = full;
  while (!text.empty() && (text.front() == u'\r' || text.front() == u'\n')) text.remove_prefix(1);
  // After the leading breaks are gone, "\r\nDenied.\r\n" is cut to "Denied.". A text made only of
  // breaks ends up empty and takes the fallback.
  const std::size_t lineEnd = text.find_first_of(u"\r\n");
  if (lineEnd != std::u16string_view::npos) text = text.substr(0, lineEnd);
  if (text.empty()) return std::u16string(TEXT_NO_SYSTEM_MESSAGE);
  return std::u16string(text);
}

void ComposeSystemMessage(ErrorRecord& record, std::u16string_view formatted,
                          std::u16string_view second) {
  record.message[0] = u'\0';
  // Formatted text over the limit leaves the message empty instead of cut, unlike
  // ComposeAppMessage.
  if (formatted.size() > MESSAGE_CHARACTERS) {
    record.truncated = 1;
    return;
  }
  std::u16string message(formatted);
  std::size_t left = MESSAGE_CHARACTERS - message.size();
  // The separator needs 2 characters; with fewer left, the second text is dropped and the flag
  // raised even if that text is empty. With 10 left, "--" takes 2 and up to 8 characters of the
  // second text follow.
  if (left < 2) {
    record.truncated = 1;
  } else {
    message += u"--";
    left -= 2;
    if (second.size() > left) record.truncated = 1;
    message += second.substr(0, left);
  }
  CopyCut(record.message, ERROR_MESSAGE_UNITS, message);
}

void ComposeAppMessage(ErrorRecord& record, std::u16string_view formatted) {
  if (!CopyCut(record.message, ERROR_MESSAGE_UNITS, formatted)) record.truncated = 1;
}

SystemTime CurrentUtcTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // system_clock counts in UTC, so rounding down to whole days gives the UTC date and the
  // remainder is the time since midnight.
  const auto today = floor<days>(now);
  const year_month_day date{today};
  const hh_mm_ss<milliseconds> clock{floor<milliseconds>(now - today)};
  SystemTime time;
  time.year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
  time.month = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
  time.day = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
  // c_encoding numbers the days from Sunday as 0 to Saturday as 6.
  time.dayOfWeek = static_cast<std::uint16_t>(weekday{today}.c_encoding());
  time.hour = static_cast<std::uint16_t>(clock.hours().count());
  time.minute = static_cast<std::uint16_t>(clock.minutes().count());
  time.second = static_cast<std::uint16_t>(clock.seconds().count());
  time.milliseconds = static_cast<std::uint16_t>(clock.subseconds().count());
  return time;
}
