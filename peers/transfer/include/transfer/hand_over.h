// When one plain connection hands a download over to several, for the Thunder SDK and the Relay
// library alike: a far server at once, a near one only when it proves slow.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>

#include "transfer/http_policy.h"
#include "transfer/response_headers.h"

namespace transfer {

// Whether the answer's file may go segmented: one of minSegmentedSize or more, with a validator
// (without one a change between two connections could not be seen), from a server that serves
// ranges (a 206 proves it, a whole answer must announce it).
bool WantsSegments(const HttpPolicy& policy, long status, std::int64_t total,
                   const ResponseHeaders& headers);

class CHandOver {
 public:
  // At the first byte of an answer that WantsSegments, with offset bytes of the file before it:
  // true to hand over now, when no rate is to be waited for or the server is far and no shared
  // limit holds the download back (under it more connections would not go faster); otherwise
  // the rate is measured from here.
  bool Begin(const HttpPolicy& policy, CURL* easy, std::int64_t offset, double limitBytesPerSecond);
  bool Measuring() const { return measuring; }
  // Once the measuring window has passed, decides once: hand over when the rate was below the
  // policy's, at least half a segmented file is left, and the shared limit (from 80% of it) is
  // not what holds the rate down.
  bool Due(std::int64_t position, std::int64_t total, double limitBytesPerSecond);

 private:
  HttpPolicy policy;
  bool measuring = false;
  std::chrono::steady_clock::time_point from{};
  std::int64_t fromOffset = 0;
};

}  // namespace transfer
