// One download of the library: a transfer thread that fetches the address with libcurl into the
// working file, retries what the network may do better next time (resuming where the bytes
// stopped), and moves the file to the target's name once every byte is there. A large file from
// a server that serves ranges, when one connection proves slow, is handed over to the segmented
// transfer core (several range connections into the same working file, their ranges recorded in
// ".mem", so that a killed process resumes each one).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "relay/relay_api.h"
#include "resume_state.h"
#include "swarm_download.h"
#include "swarm_settings.h"
#include "transfer/hand_over.h"
#include "transfer/http_policy.h"
#include "transfer/response_gate.h"
#include "transfer/response_headers.h"
#include "transfer/segmented_download.h"
#include "transfer_failure.h"
#include "working_file.h"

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

class CRelayTransfer : private transfer::ISegmentObserver, private ISwarmObserver {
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
  // GaveUp: the segmented run failed after its connections' own retries.
  enum class Attempt { Complete, Stopped, StartOver, Failed, HandOver, Plain, GaveUp };

  void Run();
  Outcome RunAttempts();
  Attempt Transfer(std::int64_t from, const ResumeState& resumed);
  void SetOptions(CURL* easy, std::int64_t from, const ResumeState& resumed,
                  curl_slist*& headers, const std::string& range);
  Attempt Perform(CURL* easy);
  Attempt Conclude(CURL* easy, CURLcode result);
  Attempt Fail(FailureKind kind, std::string reason);
  bool BeginBody(CURL* easy);
  bool WriteBody(const char* data, std::size_t size);
  bool Checkpoint();
  bool WaitBeforeRetry(int failuresInRow);
  bool CreateMulti();
  void ReleaseMulti();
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
  Attempt HandOver();
  Attempt RunSegmented(const transfer::RemoteFile& remote, std::vector<transfer::ByteRange> done);
  transfer::SegmentedRequest SegmentedRequestFor(const transfer::RemoteFile& remote,
                                                 std::vector<transfer::ByteRange> done,
                                                 int fd) const;
  Attempt ConcludeSegmented(const transfer::SegmentedResult& result);
  const std::atomic<bool>& StopFlag() const override { return stopRequested; }
  void OnStarted(std::int64_t done, std::int64_t total) override;
  void OnProgress(std::int64_t done) override;
  void OnRecord(const transfer::RemoteFile& remote,
                const std::vector<transfer::ByteRange>& done) override;
  // The library has no download limit.
  void Pay(std::size_t, const std::atomic<bool>&) override {}
  double LimitBytesPerSecond() const override { return 0.0; }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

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

  // The multi handle lives only while the thread runs, so an ended transfer holds no
  // descriptor (its sockets, its wake-up pair). wakeLock guards the pointer against Stop's
  // wake-up, and is the lock of the wait between attempts.
  std::mutex wakeLock;
  std::condition_variable wake;
  CURLM* multi = nullptr;

  // Transfer thread only.
  CWorkingFile working;
  CURL* current = nullptr;
  std::int64_t offset = 0;
  std::int64_t sinceCheckpoint = 0;
  bool bodyStarted = false;
  // Why the body callback gave up; the attempt ends with it.
  std::optional<Attempt> bodyVerdict;
  // The last answer's headers; its validator names the file in the ".cfg" side file.
  transfer::ResponseHeaders responseHeaders;
  // What the bytes on disk were recorded with, for a resumed request.
  std::string resumeValidator;
  // Which bytes of a 206 may be written: only its range, however long its body.
  transfer::CResponseGate gate;
  // The last answer broke its own framing: its connection is not to be used again.
  bool freshNext = false;
  AttemptFailure lastFailure;
  std::int64_t speedMark = 0;
  std::chrono::steady_clock::time_point speedTime;
  // Whether a slow download may still go segmented, and what it hands over.
  bool mayHandOver = false;
  transfer::CHandOver handOver;
  transfer::RemoteFile handOverRemote;
  std::int64_t handOverPrefix = 0;
  // The segmented run under way has replaced ".mem" with a record of its own.
  bool segmentsRecorded = false;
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
