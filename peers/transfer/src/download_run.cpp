/*
 * Holds the state that the threads of one segmented download share. The mutex guards the remote
 * file, the address, the ending and the changed flag, while the halt flag and the round trip are
 * atomics that can be polled without it. A first answer that is not the expected file leads from
 * Adopt to End, which keeps the earliest reason, raises the halt flag and wakes the waiting thread
 * through Changed.
 */
#include "download_run.h"

#include <utility>

namespace transfer {

bool RemoteFile::SameAs(const RemoteFile& other) const {
  if (size != other.size) return false;
  // Once this side has an ETag it alone decides, so an answer without one does not match.
  return !etag.empty() ? etag == other.etag : lastModified == other.lastModified;
}

CDownloadRun::CDownloadRun(const SegmentedRequest& request, ISegmentObserver& observer,
                           std::vector<ByteRange> done)
    : request(request), observer(observer),
      plan(request.expected ? request.expected->size : -1, done, request.minPiece, request.endGameBytes,
           request.timing.endGameSilence, request.coldTailBytes),
      address(request.address) {}

bool CDownloadRun::Adopt(const RemoteFile& answer) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (remote) return remote->SameAs(answer);
    if (!request.expected || request.expected->SameAs(answer)) {
      remote = answer;
      return true;
    }
  }
  // Called after the block has released the mutex, because End locks it again.
  End(SegmentedOutcome::CHANGED, SegmentedError::NONE);
  return false;
}

bool CDownloadRun::Matches(const RemoteFile& answer) const {
  std::lock_guard<std::mutex> lock(mutex);
  return remote && remote->SameAs(answer);
}

std::optional<RemoteFile> CDownloadRun::Remote() const {
  std::lock_guard<std::mutex> lock(mutex);
  return remote;
}

std::string CDownloadRun::Address() const {
  std::lock_guard<std::mutex> lock(mutex);
  return address;
}

void CDownloadRun::SetAddress(std::string effective) {
  std::lock_guard<std::mutex> lock(mutex);
  address = std::move(effective);
}

void CDownloadRun::End(SegmentedOutcome outcome, SegmentedError error, SegmentedFailure failure) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!ending) ending = SegmentedResult{outcome, error, remote.value_or(RemoteFile{}), 0, std::move(failure)};
    // Set under the mutex, so a thread that sees it and then calls Ending finds the reason there.
    halted.store(true);
  }
  Changed();
}

std::optional<SegmentedResult> CDownloadRun::Ending() const {
  std::lock_guard<std::mutex> lock(mutex);
  return ending;
}

void CDownloadRun::NoteHandshake(std::chrono::microseconds handshake) {
  const std::int64_t us = handshake.count();
  if (us <= 0) return;
  std::int64_t known = roundTripUs.load(std::memory_order_relaxed);
  // A failed exchange reloads known and the test runs again: 30000 gives up once another thread
  // has stored 25000.
  while ((known == 0 || us < known) &&
         !roundTripUs.compare_exchange_weak(known, us, std::memory_order_relaxed)) {
  }
}

void CDownloadRun::Changed() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    changed = true;
  }
  wake.notify_all();
}

}  // namespace transfer
