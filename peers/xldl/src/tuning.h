// Timing of retries and timeouts. Tests shorten them; everything else keeps the defaults, which
// are the transfer core's (transfer/http_policy.h).
#pragma once

#include <atomic>

#include "transfer/http_policy.h"

namespace xldl {

struct Tuning {
  std::atomic<int> backoffFirstMs{transfer::HttpPolicy{}.backoffFirstMs};
  std::atomic<int> backoffMaxMs{transfer::HttpPolicy{}.backoffMaxMs};
  std::atomic<int> stallSeconds{transfer::HttpPolicy{}.stallSeconds};
  std::atomic<int> connectTimeoutSeconds{transfer::HttpPolicy{}.connectTimeoutSeconds};
  std::atomic<int> defaultRetryLimit{transfer::HttpPolicy{}.retryLimit};
  std::atomic<int> connections{transfer::HttpPolicy{}.connections};  // per task when the server serves ranges; 1: one plain transfer
  // A plain transfer slower than this (MB/s) after its measuring window goes segmented; 0: at once.
  std::atomic<int> splitBelowMBps{static_cast<int>(transfer::HttpPolicy{}.splitBelowBytesPerSecond / 1e6)};
  // A server whose TCP handshake takes this long (microseconds) is split at once, unmeasured;
  // 0: never. Loopback and a LAN stay far below it, an internet path of 20 ms does not.
  std::atomic<int> splitAtOnceHandshakeUs{
      static_cast<int>(transfer::HttpPolicy{}.splitAtOnceHandshake.count())};
  // Connections added to a segmented task settle at least this long, then the rate is measured
  // at least this long; on a far server both last a few round trips more (connection_growth.h).
  // Not shorter: at 200 ms a download on a 50 ms link without a limit grew while its slow start
  // still climbed, and took longer with more CPU.
  std::atomic<int> growthSettleMs{500};
  std::atomic<int> growthWindowMs{500};
};

Tuning& GetTuning();

}  // namespace xldl
