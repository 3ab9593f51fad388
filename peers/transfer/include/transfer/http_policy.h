// Every timeout, redirect limit, retry count and backoff of one single-file HTTP download, with
// the defaults the Thunder SDK, the Relay library and the segmented core all start from. A
// caller changes a copy (a task's retry count, the Relay library's configured connect timeout,
// a test's short backoff); the defaults are written down here only.
#pragma once

#include <chrono>

namespace transfer {

struct HttpPolicy {
  // A CDN hands a download on two or three times; a chain longer than this is a loop.
  long mostRedirects = 10;
  // DNS, TCP and TLS together: long enough for the kernel's fourth SYN (sent after 1+2+4+8 s),
  // short enough that a dead address is retried soon after.
  int connectTimeoutSeconds = 15;
  // Not one byte for this long is a transient failure: longer than a server's pause to read a
  // cold file from disk, short enough that a dead path is noticed before the user does.
  int stallSeconds = 30;
  // Transient failures in a row that are tried again; bytes received reset the count.
  int retryLimit = 5;
  // The wait before a retry doubles from the first to the longest.
  int backoffFirstMs = 250;
  int backoffMaxMs = 2000;

  // The wait before the next try after failuresInRow failures in a row (1: the first).
  std::chrono::milliseconds Backoff(int failuresInRow) const;
};

}  // namespace transfer
