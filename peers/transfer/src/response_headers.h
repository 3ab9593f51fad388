// The headers of one response that a range download needs; a new status line (a redirect or
// an interim response) starts the collection over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace transfer {

struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = 0;
};

struct ResponseHeaders {
  std::string statusPhrase;  // of the last status line
  std::string etag;  // strong only: a weak one does not promise identical bytes
  std::string lastModified;
  std::string contentRange;
  // "Connection: close", or an HTTP/1.0 answer: the server closes this connection after it.
  bool closesConnection = false;

  void Take(std::string_view line);
};

// "bytes first-last/total"; false for anything else, "*" totals included.
bool ParseContentRange(std::string_view text, ContentRange& range);

}  // namespace transfer
