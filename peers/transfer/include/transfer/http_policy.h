// Every timeout, redirect limit, retry count, backoff and hand-over figure of one single-file
// HTTP download, with the defaults the Thunder SDK, the Relay library and the segmented core
// all start from. A caller changes a copy (a task's retry count, the Relay library's configured
// connect timeout, a test's short backoff); the defaults are written down here only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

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
  // A remote file that keeps changing under us is given up after this many fresh starts.
  int mostFreshStarts = 3;
  // The wait before a retry doubles from the first to the longest.
  int backoffFirstMs = 250;
  int backoffMaxMs = 2000;

  // The hand-over from one connection to several (transfer/hand_over.h). Smaller files stay on
  // one connection, and a segmented run gives them no second one.
  std::int64_t minSegmentedSize = 8 << 20;
  // One connection already fills a fast link at less CPU per byte, so a fresh download runs on
  // one for splitMeasure and hands over only when slower than this; 0 hands over at the first
  // byte. A quarter second: on a long link slow start is what splitting saves, and every moment
  // waited is lost there. A byte count would not do: on a long link the first megabytes come in
  // one burst, far faster than what follows.
  double splitBelowBytesPerSecond = 64e6;
  std::chrono::milliseconds splitMeasure{250};
  // A server whose TCP handshake takes this long is split at once, unmeasured (there one
  // connection's slow start and loss recovery are the bottleneck); 0: never. Loopback and a LAN
  // stay far below it, an internet path of 20 ms does not.
  std::chrono::microseconds splitAtOnceHandshake{20000};
  // Range connections of one download: this many to begin with, and the most that the
  // environment or growth behind a server that limits each connection may reach.
  int connections = 16;
  int mostConnections = 32;

  // The wait before the next try after failuresInRow failures in a row (1: the first).
  std::chrono::milliseconds Backoff(int failuresInRow) const;
  // Waits out Backoff(failuresInRow) on the calling thread, looking at ended every 10 ms: false
  // as soon as it says the download ends.
  bool WaitBackoff(int failuresInRow, const std::function<bool()>& ended) const;
};

}  // namespace transfer
