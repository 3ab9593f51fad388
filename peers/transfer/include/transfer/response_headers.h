// What a single-file download reads from an answer's headers, for every peer that fetches
// one: the validators that name the remote file, its Content-Range, whether it takes ranges
// and whether the server keeps the connection. A new status line (a redirect or an interim
// response) starts the collection over, so only the last answer's headers count.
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

// "bytes first-last/total"; false for anything else, "*" totals and signed numbers included.
bool ParseContentRange(std::string_view text, ContentRange& range);

// Whether a 206's Content-Range continues the bytes we have: it begins at offset and, when
// knownTotal is above 0, is a part of a file of that size; total is set to the file's size then.
bool RangeContinues(std::string_view contentRange, std::int64_t offset, std::int64_t knownTotal,
                    std::int64_t& total);

struct ResponseHeaders {
  std::string statusPhrase;  // of the last status line; HTTP/2 has none
  std::string etag;  // strong only: a weak one does not promise identical bytes
  std::string lastModified;
  std::string contentRange;
  bool acceptsRanges = false;  // "Accept-Ranges: bytes"
  // "Connection: close", or an HTTP/1.0 answer: the server closes this connection after it.
  bool closesConnection = false;

  void Take(std::string_view line);
  // What an If-Range names the file by: the strong ETag, else Last-Modified (empty: neither).
  const std::string& Validator() const { return !etag.empty() ? etag : lastModified; }
};

// Whether a 206 to a resumed request continues the bytes on disk: its Content-Range continues
// them (RangeContinues) and it carries the validator they were recorded with (a strong ETag or a
// Last-Modified; empty: none was recorded), since a server that ignores If-Range may send a part
// of a file that changed. total is set to the file's size then.
bool PartContinues(const ResponseHeaders& headers, std::int64_t offset, std::int64_t knownTotal,
                   std::string_view validator, std::int64_t& total);

}  // namespace transfer
