#include "download/report_json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void AppendReportString(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('"');
  std::size_t run = 0;  // start of the plain characters not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!NeedsEscape(c)) continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 0xF]);
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

void AppendReportReal(std::string& out, double value) {
  // "%g" spells NaN and infinity in a way no JSON reader accepts, so the client would lose
  // the whole report (the SDK's progress can be either); jsoncpp writes NaN as null too.
  out += std::isfinite(value) ? FormatReportReal(value) : "null";
}

std::string FormatReportReal(double value) {
  // snprintf would follow the numeric locale (a decimal comma is not JSON), so the "%#.16g"
  // form is put together from the locale-free conversions: the exponent of the value rounded
  // to sixteen digits picks fixed or exponent notation, as "%g" does, and "#" keeps the zeros.
  constexpr int DIGITS = 16;
  char buffer[64];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                            DIGITS - 1).ptr;
  const char* mark = std::find(buffer, end, 'e');
  if (mark == end) return std::string(buffer, end);  // not finite
  int exponent = 0;
  const char* digits = mark + 1;
  if (*digits == '+') ++digits;
  std::from_chars(digits, end, exponent);
  if (exponent < -4 || exponent >= DIGITS) return std::string(buffer, end);
  const int decimals = DIGITS - 1 - exponent;
  end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals)
            .ptr;
  std::string text(buffer, end);
  if (decimals == 0) text.push_back('.');
  // Only a plain decimal ending in zeros is shortened: 50.000… → 50.0, 12.500… → 12.50.
  const std::size_t point = text.find('.');
  if (point == std::string::npos || text.back() != '0') return text;
  if (text.find_first_not_of("0123456789", point + 1) != std::string::npos) return text;
  std::size_t last = text.find_last_not_of('0');
  text.erase(last + 2);
  return text;
}
