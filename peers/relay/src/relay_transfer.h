// One download of the library: a transfer thread that fetches the address into the working file
// with the transfer core's plain transfer, which retries what the network may do better next
// time (resuming where the bytes stopped), and moves the file to the target's name once every
// byte is there. The library's own parts are its side files (".P2P", ".mem", ".trt") and texts. A large file from
// a server that serves ranges, when one connection proves slow, is handed over to the segmented
// transfer core (several range connections into the same working file, their ranges recorded in
// ".mem", so that a killed process resumes each one).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay/relay_api.h"
#include "resume_state.h"
#include "swarm_download.h"
#include "swarm_settings.h"
#include "transfer/http_policy.h"
#include "transfer/plain_runner.h"
#include "transfer/plain_transfer.h"
#include "transfer/segmented_download.h"
#include "transfer/working_file_handle.h"
#include "transfer_failure.h"

// Every request of the library names it so.
constexpr const char* RELAY_USER_AGENT = "NuvoRelay/1.0";

struct TransferSettings {
  // Timeouts, redirects, retries, backoff, hand-over and range connections (1 keeps every
  // download on one; no growth past them); the worker's configuration sets the retry count and
  // the connect timeout.
  transfer::HttpPolicy http;
  // No range is split below this.
  std::int64_t minPiece = 1 << 20;
  // How often a segmented run records its ranges: a kill loses about this much of the rate.
  std::chrono::milliseconds recordInterval{5};
  // Whether and how a download published as a torrent runs in the swarm.
  SwarmSettings swarm;
};

class CRelayTransfer : private transfer::ISegmentObserver, private transfer::IPlainHooks,
                       private ISwarmObserver {
 public:
  CRelayTransfer(std::uint32_t handle, std::string address, std::filesystem::path target,
                 RelayEventProc callback, void* context, TransferSettings settings);
  ~CRelayTransfer();
  CRelayTransfer(const CRelayTransfer&) = delete;
  CRelayTransfer& operator=(const CRelayTransfer&) = delete;

  bool Start();
  // Ends the transfer and waits for its thread; no event follows. Idempotent.
  void Stop();
  // Collects the thread of a transfer that has ended by itself; never waits for a running one.
  void JoinIfEnded();
  void Snapshot(RelayTaskInfo& info);
  // Why the transfer failed; empty while it has not.
  std::string FailReason();

 private:
  enum class Outcome { Complete, Refused, Error, Stopped };
  // HandOver: go on segmented; Plain: the server serves no ranges, so one connection from 0;
  // GaveUp: the transfer failed after its own retries (lastFailure says why).
  enum class Attempt { Complete, Stopped, StartOver, HandOver, Plain, GaveUp };

  void Run();
  Outcome RunAttempts();
  Attempt RunPlain(bool fresh);
  Attempt Fail(FailureKind kind, std::string reason);
  // The working file claimed for this run, or the failure.
  bool Claim(transfer::CWorkingFileHandle& file);
  Attempt MoveToTarget(transfer::CWorkingFileHandle& file, std::int64_t size);
  AttemptFailure FailureOf(const transfer::PlainFailure& failure) const;
  void SetEndFacts(long status, std::int32_t error);
  void SetStatus(std::int32_t status);
  void UpdateSpeed(bool force);
  void Finish(Outcome outcome);

  // The swarm path (relay_transfer_swarm.cpp): the outcome of a download published as a
  // torrent, nothing when there is none and the download runs over HTTP.
  std::optional<Outcome> RunSwarmIfPublished();
  // The body of a 200 answer for torrentAddress within the torrent bound; false for anything
  // else. On the transfer's own connection, so that a 404 costs one request.
  bool FetchTorrent(const std::string& torrentAddress, std::string& body);
  void OnSwarmProgress(std::int64_t done, std::int64_t total, std::uint32_t speed) override;
  void LogEnd(Outcome outcome);

  // The segmented path (relay_transfer_segments.cpp).
  Attempt RunSegmented(const transfer::RemoteFile& remote, std::vector<transfer::ByteRange> done);
  transfer::SegmentedRequest SegmentedRequestFor(const transfer::RemoteFile& remote,
                                                 std::vector<transfer::ByteRange> done,
                                                 int fd) const;
  Attempt ConcludeSegmented(const transfer::SegmentedResult& result, transfer::CWorkingFileHandle& file);
  const std::atomic<bool>& StopFlag() const override { return stopRequested; }
  void OnStarted(std::int64_t done, std::int64_t total) override;
  void OnProgress(std::int64_t done) override;
  void OnRecord(const transfer::RemoteFile& remote,
                const std::vector<transfer::ByteRange>& done) override;
  // The library has no download limit.
  void Pay(std::size_t, const std::atomic<bool>&) override {}
  double LimitBytesPerSecond() const override { return 0.0; }

  // The plain transfer's hooks: ".P2P" names the file at each answer, ".mem" counts the
  // unbroken run on disk, ".trt" records each start and retry.
  std::optional<transfer::PlainResume> ResumePoint() override;
  void OnAttempt(std::int64_t offset, std::int64_t total) override;
  void OnDiscard() override { files.RemoveCommitted(); }
  void OnBegun(const transfer::PlainStart& start) override;
  void OnCheckpoint(std::int64_t position) override { files.WriteCommitted(position); }
  void OnRetry(const transfer::PlainFailure& failure) override;
  std::chrono::steady_clock::time_point Pay(std::size_t) override { return {}; }

  const std::uint32_t handle;
  const std::string address;
  const CResumeFiles files;
  const RelayEventProc callback;
  void* const context;
  const TransferSettings settings;

  std::atomic<bool> stopRequested{false};
  std::atomic<bool> ended{false};
  std::thread thread;
  std::mutex stopLock;  // serialises Stop and JoinIfEnded
  // Its multi handle lives only while a plain run is under way, so an ended transfer holds no
  // descriptor (its sockets, its wake-up pair).
  transfer::CPlainRunner runner;

  // Transfer thread only.
  AttemptFailure lastFailure;
  bool speedStarted = false;
  std::int64_t speedMark = 0;
  std::chrono::steady_clock::time_point speedTime;
  // Whether a slow download may still go segmented, and what it hands over.
  bool mayHandOver = false;
  transfer::RemoteFile handOverRemote;
  std::int64_t handOverPrefix = 0;
  // The segmented run under way has replaced ".mem" with a record of its own.
  bool segmentsRecorded = false;
  // The torrent request's connection was a long path's: the file's request, on the same
  // connection, has no handshake of its own to tell.
  bool longPath = false;
  // For the log line at the end: where the bytes came from, and since when.
  bool ranSwarm = false;
  SwarmFigures figures;
  std::int64_t firstOffset = -1;
  std::chrono::steady_clock::time_point startTime;

  std::mutex infoLock;  // guards the fields below
  std::int64_t totalSize = 0;
  std::int64_t received = 0;
  std::int64_t resumedFrom = 0;
  std::uint32_t speed = 0;
  std::uint32_t httpStatus = 0;
  std::uint32_t attempt = 0;
  std::int32_t lastError = 0;
  std::int32_t status = RELAY_TASK_CREATED;
  std::string failReason;
};
