// What the connections of one segmented download share: the plan, the remote file as the
// first response named it, the address redirects led to, and the first reason to end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "segment_plan.h"
#include "transfer/segmented_download.h"

namespace transfer {

class CDownloadRun {
 public:
  CDownloadRun(const SegmentedRequest& request, ISegmentObserver& observer,
               std::vector<ByteRange> done);

  const SegmentedRequest& request;
  ISegmentObserver& observer;
  CSegmentPlan plan;

  bool ShouldEnd() const {
    return halted.load(std::memory_order_relaxed) ||
           observer.StopFlag().load(std::memory_order_relaxed);
  }
  // Duplicating the last bytes only competes with the connections for the shared limit.
  bool EndGameAllowed() const { return observer.LimitBytesPerSecond() <= 0.0; }
  // The first answer names the remote file; false (and the run ends) when it is not the
  // expected one. Every later answer must name the same file.
  bool Adopt(const RemoteFile& remote);
  bool Matches(const RemoteFile& remote) const;
  std::optional<RemoteFile> Remote() const;
  std::string Address() const;
  void SetAddress(std::string effective);

  // Whether the server keeps a connection open after a response; until one closes after its
  // first, bounded responses save the cost of cut ones, after that they would each cost a
  // handshake, and a connection asks for its whole range.
  bool KeepsConnections() const { return connectionsKept.load(std::memory_order_relaxed); }
  void ConnectionsNotKept() { connectionsKept.store(false, std::memory_order_relaxed); }

  // The shortest TCP handshake a connection of this download has taken: about one round trip
  // to the server (0 before any), which sets how long added connections need to settle.
  void NoteHandshake(std::chrono::microseconds handshake);
  std::chrono::microseconds RoundTrip() const {
    return std::chrono::microseconds(roundTripUs.load(std::memory_order_relaxed));
  }

  // The first reason wins; every connection then leaves.
  void End(SegmentedOutcome outcome, SegmentedError error, SegmentedFailure failure = {});
  std::optional<SegmentedResult> Ending() const;

  // Connections call Changed when the caller's thread should look again.
  void Changed();
  template <typename Duration>
  void WaitForChange(Duration timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, timeout, [this] { return changed; });
    changed = false;
  }

 private:
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool changed = false;
  std::optional<RemoteFile> remote;
  std::string address;
  std::optional<SegmentedResult> ending;
  std::atomic<bool> halted{false};
  std::atomic<bool> connectionsKept{true};
  std::atomic<std::int64_t> roundTripUs{0};
};

}  // namespace transfer
