#include "transfer/segmented_download.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <list>
#include <thread>

#include "connection_growth.h"
#include "download_run.h"
#include "range_connection.h"

namespace transfer {

namespace {

// A connection whose thread tells the run when it ends.
class CConnectionThread {
 public:
  explicit CConnectionThread(CDownloadRun& run) : run(run), connection(run) {
    thread = std::thread([this] {
      connection.Run();
      running.store(false);
      this->run.Changed();
    });
  }
  ~CConnectionThread() {
    if (thread.joinable()) thread.join();
  }
  CConnectionThread(const CConnectionThread&) = delete;
  CConnectionThread& operator=(const CConnectionThread&) = delete;
  bool Running() const { return running.load(); }

 private:
  CDownloadRun& run;
  CRangeConnection connection;
  std::atomic<bool> running{true};
  std::thread thread;
};

class CSegmentedDownload {
 public:
  CSegmentedDownload(const SegmentedRequest& request, ISegmentObserver& observer)
      : request(request), observer(observer), run(request, observer, ResumeRanges(request)) {}

  SegmentedResult Run();

 private:
  // A complete working file still asks for its last byte, so that the server confirms the
  // remote file is the same one before the file is taken as finished.
  static std::vector<ByteRange> ResumeRanges(const SegmentedRequest& request) {
    if (!request.expected || request.expected->size <= 0) return {};
    std::vector<ByteRange> done = NormalizeRanges(request.done, request.expected->size);
    if (MissingRanges(done, request.expected->size).empty()) done.back().end -= 1;
    return done;
  }
  bool AnyRunning() const;
  void Watch(bool untilKnown);
  void Grow();
  void Record();
  void RecordNow(const RemoteFile& remote);

  const SegmentedRequest& request;
  ISegmentObserver& observer;
  CDownloadRun run;
  std::list<CConnectionThread> connections;
  std::optional<CConnectionGrowth> growth;  // once the connections a download starts with run
  std::uint64_t recordedVersion = 0;
};

bool CSegmentedDownload::AnyRunning() const {
  for (const CConnectionThread& connection : connections) {
    if (connection.Running()) return true;
  }
  return false;
}

void CSegmentedDownload::Record() {
  const std::uint64_t version = run.plan.Version();
  const std::optional<RemoteFile> remote = run.Remote();
  if (!remote || version == recordedVersion) return;
  recordedVersion = version;
  const std::vector<ByteRange> stored = run.plan.Stored();
  observer.OnRecord(*remote, stored);
  observer.OnProgress(CoveredBytes(stored));
}

// What the working file holds now, whether or not it changed since the last record.
void CSegmentedDownload::RecordNow(const RemoteFile& remote) {
  recordedVersion = run.plan.Version();
  observer.OnRecord(remote, run.plan.Stored());
}

// Records progress while connections run; with untilKnown, only until the remote file is known.
void CSegmentedDownload::Watch(bool untilKnown) {
  while (AnyRunning() && !(untilKnown && run.Remote())) {
    run.WaitForChange(request.timing.recordInterval);
    Record();
    Grow();
  }
}

void CSegmentedDownload::Grow() {
  // Under the shared limit more connections would only split the same bytes.
  if (!growth || run.ShouldEnd() || observer.LimitBytesPerSecond() > 0.0) return;
  const std::int64_t stored = run.plan.StoredBytes();
  const std::optional<RemoteFile> remote = run.Remote();
  const std::int64_t missing = remote ? std::max<std::int64_t>(remote->size - stored, 0) : 0;
  const int added = growth->Look(std::chrono::steady_clock::now(), stored, missing, run.RoundTrip());
  for (int i = 0; i < added; ++i) connections.emplace_back(run);
}

SegmentedResult CSegmentedDownload::Run() {
  // The record that allows a write is in place before the write: whatever the caller kept
  // beside the working file (one connection's "an unbroken prefix", or claims the caller no
  // longer trusts) must not stand while connections write at their offsets, or a kill in
  // between leaves a file with holes that a resume reads as data.
  if (request.expected) RecordNow(*request.expected);
  connections.emplace_back(run);
  // A known size (a resume, or a file whose identity the caller has just seen) lets every
  // connection start at once; otherwise the first answer tells the size first (the caller keeps
  // no record then: there is nothing to resume).
  if (!request.expected) Watch(true);
  const std::optional<RemoteFile> known = request.expected ? request.expected : run.Remote();
  const int wanted = known && known->size >= request.http.minSegmentedSize ? request.connections : 1;
  for (int i = 1; i < wanted && !run.ShouldEnd(); ++i) connections.emplace_back(run);
  if (wanted > 1) {
    growth.emplace(wanted, GrowthSettings{request.mostConnections, GrowthSettings{}.step,
                                          request.timing.growthSettle, request.timing.growthWindow});
  }
  Watch(false);
  // A connection that quit on a range-ignoring answer may have left a piece nobody holds.
  for (int sweep = 0; sweep <= request.http.retryLimit && !run.ShouldEnd() && run.Remote() &&
                      !run.plan.Finished(); ++sweep) {
    connections.emplace_back(run);
    Watch(false);
  }
  connections.clear();
  Record();
  SegmentedResult result;
  if (const std::optional<SegmentedResult> ending = run.Ending()) {
    result = *ending;
  } else if (run.plan.Finished()) {
    result.outcome = SegmentedOutcome::COMPLETE;
  } else if (observer.StopFlag().load()) {
    result.outcome = SegmentedOutcome::STOPPED;
  } else {
    // The server kept answering ranges with whole files.
    result.outcome = SegmentedOutcome::NO_RANGES;
  }
  result.remote = run.Remote().value_or(RemoteFile{});
  result.connectionsUsed = growth ? growth->Connections() : wanted;
  result.duplicatedBytes = run.plan.DuplicatedBytes();
  return result;
}

}  // namespace

SegmentedResult RunSegmentedDownload(const SegmentedRequest& request, ISegmentObserver& observer) {
  if (request.fd < 0 || request.connections < 1) {
    return {SegmentedOutcome::FAILED, SegmentedError::FILE, {}, 0, {}};
  }
  try {
    CSegmentedDownload download(request, observer);
    return download.Run();
  } catch (const std::exception&) {
    // Threads that cannot be started, memory that cannot be had.
    return {SegmentedOutcome::FAILED, SegmentedError::NETWORK, {}, 0, {}};
  }
}

}  // namespace transfer
