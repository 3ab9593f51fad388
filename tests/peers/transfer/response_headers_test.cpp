// The one reading of an answer's headers that every single-file download shares: what names
// the remote file, whether a part continues ours, and what a redirect leaves behind.
#include "transfer/response_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace transfer {
namespace {

// Checks header reading on plain strings, with no connection. RangeContinues is given a
// Content-Range, the offset where our bytes end and the total known so far, and hands back the
// total when the part fits. ResponseHeaders takes lines in order of arrival, and its fields are
// compared only after the last one, so a redirect and the answer that follows it go through the
// same object.
TEST(ResponseHeaders, OnlyAPartThatBeginsWhereOurBytesEndContinuesThem) {
  const struct {
    const char* contentRange;
    std::int64_t offset, knownTotal;
    std::int64_t total;  // -1: does not continue
  } cases[] = {
      {"bytes 100-399/400", 100, 400, 400},
      {"bytes 100-399/400", 100, 0, 400},
      {"bytes 0-399/400", 100, 400, -1},
      {"bytes 101-399/400", 100, 400, -1},
      {"bytes 100-499/500", 100, 400, -1},
      {"bytes 100-400/400", 100, 400, -1},
      {"bytes 100-399/*", 100, 400, -1},
      {"items 100-399/400", 100, 400, -1},
      {"bytes -0-399/400", 0, 400, -1},
      {"bytes 0-+399/400", 0, 400, -1},
      {"bytes 0-399/400x", 0, 400, -1},
      {"", 100, 400, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.contentRange) + " at " + std::to_string(c.offset));
    std::int64_t total = -1;
    // A known total of 0 means none is known yet, so 400 is accepted from the header; a known 400
    // refuses a header that says 500.
    EXPECT_EQ(RangeContinues(c.contentRange, c.offset, c.knownTotal, total), c.total >= 0);
    // A refusal must leave total at -1, so one column serves both checks.
    EXPECT_EQ(total, c.total);
  }
}

// The rows also fix that header names match in any case, that blanks around a value are dropped,
// and that a status line without a phrase gives an empty one.
TEST(ResponseHeaders, TheLastAnswerNamesTheFile) {
  const struct {
    const char* name;
    std::vector<const char*> lines;
    const char* validator;
    const char* contentRange;
    bool acceptsRanges;
    const char* phrase;
  } cases[] = {
      {"a strong tag wins over the date, in either order",
       {"HTTP/1.1 206 Partial Content\r\n", "Last-Modified: Mon, 1 Jan 2024\r\n",
        "ETag: \"v1\"\r\n", "Content-Range: bytes 5-9/10\r\n", "Accept-Ranges: bytes\r\n"},
       "\"v1\"", "bytes 5-9/10", true, "Partial Content"},
      {"a weak tag names nothing: the date does",
       {"HTTP/1.1 200 OK\r\n", "etag: W/\"v1\"\r\n", "LAST-MODIFIED:  Mon, 1 Jan 2024 \r\n"},
       "Mon, 1 Jan 2024", "", false, "OK"},
      {"a redirect's headers do not survive it",
       {"HTTP/1.1 302 Found\r\n", "ETag: \"old\"\r\n", "Accept-Ranges: bytes\r\n",
        "Content-Range: bytes 0-0/1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Accept-Ranges: none\r\n"},
       "", "", false, "OK"},
      {"a header named like another is not it",
       {"HTTP/2 200\r\n", "ETagX: \"v1\"\r\n", "Content-Ranges: bytes 0-0/1\r\n"}, "", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseHeaders headers;
    for (const char* line : c.lines) headers.Take(line);
    // The validator is empty when the last answer has neither a strong tag nor a date, even if the
    // redirect before it had a tag.
    EXPECT_EQ(headers.Validator(), c.validator);
    EXPECT_EQ(headers.contentRange, c.contentRange);
    EXPECT_EQ(headers.acceptsRanges, c.acceptsRanges);
    EXPECT_EQ(headers.statusPhrase, c.phrase);
  }
}

}  // namespace
}  // namespace transfer
