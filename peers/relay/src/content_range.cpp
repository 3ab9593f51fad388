/*
 * Checks a Content-Range value against the bytes already held. RangeContinues has the text split
 * and validated, then compares its start and size with what the caller expects.
 */
#include "content_range.h"

#include <charconv>
#include <system_error>

namespace {

bool ParseNumber(std::string_view text, std::int64_t& value) {
  // The whole text must be digits: an empty field, a trailing space or the "*" of an unknown size
  // fails.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool ParseContentRange(std::string_view text, std::int64_t& first, std::int64_t& total) {
  constexpr std::string_view UNIT = "bytes ";
  if (text.substr(0, UNIT.size()) != UNIT) return false;
  text.remove_prefix(UNIT.size());
  const std::size_t dash = text.find('-');
  const std::size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return false;
  }
  std::int64_t last = 0;
  // "bytes 100-199/200" gives first 100, last 199 and total 200 and passes, since last is an
  // inclusive index below the total.
  return ParseNumber(text.substr(0, dash), first) &&
         ParseNumber(text.substr(dash + 1, slash - dash - 1), last) &&
         ParseNumber(text.substr(slash + 1), total) && first <= last && last < total;
}

}  // namespace

bool RangeContinues(std::string_view contentRange, std::int64_t offset, std::int64_t knownTotal,
                    std::int64_t& total) {
  std::int64_t first = 0;
  std::int64_t whole = 0;
  if (!ParseContentRange(contentRange, first, whole) || first != offset) return false;
  if (knownTotal > 0 && whole != knownTotal) return false;
  // Written on success alone, so a refused range leaves the caller's total untouched.
  total = whole;
  return true;
}
