/*
 * Converts text between UTF-16 and the ANSI code page. ToAnsi and FromAnsi try a stack buffer
 * first for short text, while ToAnsiInto works in the caller's string. A returned length larger
 * than the room given means the text did not fit and has to be converted again.
 */
#include "download/ansi_text.h"

#include <algorithm>

#include "platform/code_page.h"

namespace {
// Strings up to this many characters convert through a buffer on the stack.
constexpr std::size_t SHORT_STRING = 256;
}  // namespace

std::string ToAnsi(std::u16string_view wide) {
  if (wide.empty()) return {};
  if (wide.size() <= SHORT_STRING) {
    char buffer[SHORT_STRING * 2];
    const std::size_t length = platform::WideToAnsi(wide, buffer, sizeof buffer);
    if (length <= sizeof buffer) return std::string(buffer, length);
  }
  // The first call has no buffer and only measures; the second fills the string.
  std::string out(platform::WideToAnsi(wide, nullptr, 0), '\0');
  out.resize(platform::WideToAnsi(wide, out.data(), out.size()));
  return out;
}

void ToAnsiInto(std::u16string_view wide, std::string& out) {
  if (wide.empty()) {
    out.clear();
    return;
  }
  // Capacity left from earlier calls counts as room: 10 characters into a string of capacity 64
  // get 64 bytes, not 20. Two bytes per character is only a first guess, corrected below.
  out.resize(std::max(out.capacity(), wide.size() * 2));
  std::size_t length = platform::WideToAnsi(wide, out.data(), out.size());
  if (length > out.size()) {
    out.resize(length);
    length = platform::WideToAnsi(wide, out.data(), out.size());
  }
  out.resize(length);
}

std::u16string FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() <= SHORT_STRING) {
    char16_t buffer[SHORT_STRING];
    const std::size_t length = platform::AnsiToWide(bytes, buffer, SHORT_STRING);
    if (length <= SHORT_STRING) return std::u16string(buffer, length);
  }
  // No code page gives more UTF-16 units than bytes, so one pass into that much room does.
  std::u16string out(bytes.size(), u'\0');
  const std::size_t length = platform::AnsiToWide(bytes, out.data(), out.size());
  if (length > out.size()) {
    out.assign(length, u'\0');
    platform::AnsiToWide(bytes, out.data(), out.size());
  }
  out.resize(length);
  return out;
}
