#include "download/report_json_writer.h"

#include <cmath>
#include <cstdio>

namespace {

void AppendQuoted(std::string& out, const std::string& text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void AppendValue(std::string& out, const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue: AppendQuoted(out, value.asString()); break;
    case Json::intValue: out += std::to_string(value.asLargestInt()); break;
    case Json::uintValue: out += std::to_string(value.asLargestUInt()); break;
    case Json::realValue: {
      // "%g" spells NaN and infinity in a way no JSON reader accepts, so the client would lose
      // the whole report (the SDK's progress can be either); jsoncpp writes NaN as null too.
      const double real = value.asDouble();
      out += std::isfinite(real) ? FormatReportReal(real) : "null";
      break;
    }
    case Json::booleanValue: out += value.asBool() ? "true" : "false"; break;
    default: out += "null"; break;
  }
}

}  // namespace

std::string FormatReportReal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%#.16g", value);
  std::string text = buffer;
  // Only a plain decimal ending in zeros is shortened: 50.000… → 50.0, 12.500… → 12.50.
  const std::size_t point = text.find('.');
  if (point == std::string::npos || text.back() != '0') return text;
  if (text.find_first_not_of("0123456789", point + 1) != std::string::npos) return text;
  std::size_t last = text.find_last_not_of('0');
  text.erase(last + 2);
  return text;
}

std::string WriteReportJson(const Json::Value& object) {
  std::string out = "{";
  bool first = true;
  for (const std::string& name : object.getMemberNames()) {  // sorted by byte
    if (!first) out.push_back(',');
    first = false;
    AppendQuoted(out, name);
    out.push_back(':');
    AppendValue(out, object[name]);
  }
  out += "}\n";
  return out;
}
