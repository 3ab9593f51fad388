#include "response_headers.h"

#include <algorithm>
#include <cctype>

namespace transfer {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The value of "name: value" when the line's name is name (any case).
bool HeaderValue(std::string_view line, std::string_view name, std::string& value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  value = std::string(Trim(line.substr(name.size() + 1)));
  return true;
}

}  // namespace

void ResponseHeaders::Take(std::string_view line) {
  std::string value;
  if (line.substr(0, 5) == "HTTP/") {
    *this = ResponseHeaders{};
    // "HTTP/1.1 404 Not Found": the phrase follows the second space.
    const std::size_t code = line.find(' ');
    const std::size_t phrase = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (phrase != std::string_view::npos) statusPhrase = std::string(Trim(line.substr(phrase + 1)));
    closesConnection = line.substr(0, 9) == "HTTP/1.0 ";
  } else if (HeaderValue(line, "etag", value)) {
    etag = value.compare(0, 2, "W/") == 0 ? std::string() : value;
  } else if (HeaderValue(line, "last-modified", value)) {
    lastModified = value;
  } else if (HeaderValue(line, "content-range", value)) {
    contentRange = value;
  } else if (HeaderValue(line, "connection", value)) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    closesConnection = value.find("close") != std::string::npos;
  }
}

}  // namespace transfer
