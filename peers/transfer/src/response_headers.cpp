/*
 * Collects the headers of a response line by line and judges whether a partial answer continues a
 * download. Take fills the fields, starting afresh at each status line, so that after a redirect
 * just the last response counts. PartContinues compares the validator with those fields, then
 * RangeContinues and ParseContentRange check the offset and total.
 */
#include "transfer/response_headers.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace transfer {

namespace {

// Also removes the line ending that curl leaves on each header line.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The value of "name: value" when the line's name is name (any case).
bool HeaderValue(std::string_view line, std::string_view name, std::string& value) {
  // The size check comes first, so that indexing at the colon's place stays inside the line.
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only the line's side is lowered, so name must be passed in lower case.
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  value = std::string(Trim(line.substr(name.size() + 1)));
  return true;
}

// Digits only: from_chars would take a sign too, and "-0" is no byte position.
bool ParseNumber(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits that fit: "12a" stops early and an overflow sets ec, and both
  // fail.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

bool ParseContentRange(std::string_view text, ContentRange& range) {
  constexpr std::string_view UNIT = "bytes ";
  if (text.substr(0, UNIT.size()) != UNIT) return false;
  const std::string_view rest = text.substr(UNIT.size());
  const std::size_t dash = rest.find('-');
  const std::size_t slash = rest.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
  return ParseNumber(rest.substr(0, dash), range.first) &&
         ParseNumber(rest.substr(dash + 1, slash - dash - 1), range.last) &&
         ParseNumber(rest.substr(slash + 1), range.total) && range.first <= range.last &&
         range.last < range.total;
}

bool RangeContinues(std::string_view contentRange, std::int64_t offset, std::int64_t knownTotal,
                    std::int64_t& total) {
  ContentRange range;
  if (!ParseContentRange(contentRange, range) || range.first != offset) return false;
  // A knownTotal of zero or less means not known yet, and any total is accepted.
  if (knownTotal > 0 && range.total != knownTotal) return false;
  total = range.total;
  return true;
}

bool PartContinues(const ResponseHeaders& headers, std::int64_t offset, std::int64_t knownTotal,
                   std::string_view validator, std::int64_t& total) {
  // The validator may be either an ETag or a date. An empty one skips this check, leaving only
  // offset and total to tell.
  if (!validator.empty() && validator != headers.etag && validator != headers.lastModified) return false;
  return RangeContinues(headers.contentRange, offset, knownTotal, total);
}

void ResponseHeaders::Take(std::string_view line) {
  std::string value;
  if (line.substr(0, 5) == "HTTP/") {
    *this = ResponseHeaders{};
    // "HTTP/1.1 404 Not Found": the phrase follows the second space.
    const std::size_t code = line.find(' ');
    // Without a first space, npos is passed on and the phrase stays empty.
    const std::size_t phrase = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (phrase != std::string_view::npos) statusPhrase = std::string(Trim(line.substr(phrase + 1)));
    closesConnection = line.substr(0, 9) == "HTTP/1.0 ";
  } else if (HeaderValue(line, "etag", value)) {
    // A weak tag is stored as empty, so a non-empty validator cannot match it.
    etag = value.compare(0, 2, "W/") == 0 ? std::string() : value;
  } else if (HeaderValue(line, "last-modified", value)) {
    lastModified = value;
  } else if (HeaderValue(line, "content-range", value)) {
    contentRange = value;
  } else if (HeaderValue(line, "accept-ranges", value)) {
    acceptsRanges = value == "bytes";
  } else if (HeaderValue(line, "connection", value)) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Overrides what the status line set: an HTTP/1.0 answer with "Connection: keep-alive" counts
    // as staying open.
    closesConnection = value.find("close") != std::string::npos;
  }
}

}  // namespace transfer
