// Timing of retries and timeouts. Tests shorten them; everything else keeps the defaults.
#pragma once

#include <atomic>

namespace xldl {

struct Tuning {
  std::atomic<int> backoffFirstMs{250};  // doubled per failure in a row
  std::atomic<int> backoffMaxMs{2000};
  std::atomic<int> stallSeconds{30};     // no byte for this long is a timeout
  std::atomic<int> connectTimeoutSeconds{15};
  std::atomic<int> defaultRetryLimit{5};
  std::atomic<int> connections{16};  // per task when the server serves ranges; 1: one plain transfer
  // A plain transfer slower than this (MB/s) after its measuring window goes segmented; 0: at once.
  std::atomic<int> splitBelowMBps{64};
  // A server whose TCP handshake takes this long (microseconds) is split at once, unmeasured;
  // 0: never. Loopback and a LAN stay far below it, an internet path of 20 ms does not.
  std::atomic<int> splitAtOnceHandshakeUs{20000};
  // Connections added to a segmented task settle this long, then the rate is measured this long.
  std::atomic<int> growthSettleMs{500};
  std::atomic<int> growthWindowMs{500};
};

Tuning& GetTuning();

}  // namespace xldl
