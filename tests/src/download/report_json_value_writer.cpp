/*
 * Turns a jsoncpp object into one line of JSON by walking its members and sending names, strings
 * and reals through the report's own append helpers, so they take the same form as in the report.
 * Only scalar values are written out; an array or object as a member's value comes out as null.
 */
#include "report_json_value_writer.h"

#include <string_view>

#include "download/report_json_writer.h"

namespace {

void AppendValue(std::string& out, const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      // The begin and end pointers carry the length, so a string with a zero byte inside is not
      // cut there.
      value.getString(&begin, &end);
      AppendReportString(out, std::string_view(begin, static_cast<std::size_t>(end - begin)));
      break;
    }
    case Json::intValue: out += std::to_string(value.asLargestInt()); break;
    case Json::uintValue: out += std::to_string(value.asLargestUInt()); break;
    case Json::realValue: AppendReportReal(out, value.asDouble()); break;
    case Json::booleanValue: out += value.asBool() ? "true" : "false"; break;
    default: out += "null"; break;
  }
}

}  // namespace

std::string WriteReportJson(const Json::Value& object) {
  std::string out;
  out.reserve(256);
  out.push_back('{');
  bool first = true;
  // An object's members are kept in byte order of their names.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!first) out.push_back(',');
    first = false;
    AppendReportString(out, it.name());
    out.push_back(':');
    AppendValue(out, *it);
  }
  out += "}\n";
  return out;
}
