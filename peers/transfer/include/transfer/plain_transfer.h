// One file over one HTTP connection, resumable: the plain transfer of the Thunder SDK and the
// Relay library. It goes on from the bytes its caller vouches for (with If-Range, and a 206 that
// must continue them), starts over when the remote file changed, retries what the network may do
// better next time with the policy's backoff, and hands a large file from a server with ranges
// over to several connections when one proves slow.
//
// It never blocks and owns no thread: an outside loop steps it. Start or Resume gives the next
// step; REQUEST: add Easy() to a curl multi handle, and once curl reports it done, remove it
// and call Finished with its result; WAIT: call Resume at RetryAt (or sooner, once stopped);
// DONE: Result() says how it ended. What differs between the libraries comes through
// IPlainHooks: what the bytes on disk continue, the side files written as bytes arrive, the
// shared limit. The reason texts are the caller's: a failure comes back as facts.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transfer/hand_over.h"
#include "transfer/http_policy.h"
#include "transfer/offset_writer.h"
#include "transfer/response_gate.h"
#include "transfer/response_headers.h"
#include "transfer/segmented_download.h"

namespace transfer {

struct PlainRequest {
  std::string address;      // http or https; redirects are followed
  std::string workingPath;  // for the caller's texts only: the file is the handle's
  int fd = -1;              // the claimed working file
  std::string userAgent;
  std::string caFile;  // certificate authorities to trust instead of the system's, or empty
  HttpPolicy http;
  // Large files from a server with ranges may go segmented (Result: HANDED_OVER).
  bool mayHandOver = false;
  // An earlier request on the same connection (CPlainRunner::Fetch) took a long handshake: the
  // hand-over is due at once, as it would be had this request opened the connection itself.
  bool longPath = false;
  // The bytes on disk are not asked about: the first answer is a new copy.
  bool startFresh = false;
  // How many written bytes between two OnCheckpoint calls; 0: only at each answer's end.
  std::int64_t checkpointBytes = 0;
  // The write buffer's largest size and longest hold (transfer/offset_writer.h).
  std::size_t bufferBytes = 256 * 1024;
  std::chrono::milliseconds hold{20};
};

// What the bytes on disk continue: the prefix [0, offset) of remote.
struct PlainResume {
  std::int64_t offset = 0;
  RemoteFile remote;
};

// An answer's first body byte (or its end, for an empty body): its bytes go at offset and on,
// of a file of total bytes (-1: unknown). fresh: a new copy from byte 0, named by headers.
struct PlainStart {
  long status = 0;
  std::int64_t offset = 0;
  std::int64_t total = -1;
  bool fresh = false;
  const ResponseHeaders* headers = nullptr;
};

// Why an attempt or the transfer failed, as the caller needs it for its own text.
struct PlainFailure {
  enum class Kind {
    NONE,
    NETWORK,      // transient: the network, a 5xx/408/429, a short or broken answer
    HTTP_STATUS,  // any other HTTP error: not tried again
    BAD_LINK,     // not an address that is fetched, or redirected too often
    TLS,
    FILE,         // fileError says why
    CHANGED,      // the remote file changed more often than the policy starts over
    NO_CLIENT,    // curl could not be started
  };
  Kind kind = Kind::NONE;
  CURLcode curlCode = CURLE_OK;  // CURLE_OK for an answer that ended short of the file
  long httpStatus = 0;
  std::string statusPhrase;
  std::string address;  // the address asked last (after redirects)
  long osError = 0;
  bool connected = false;
  std::string curlDetail;  // curl's error buffer
  // An answer that broke its own framing: the transfer core's text ("HOST:PORT sent …").
  std::string answer;
  std::int64_t received = 0;  // the bytes of the file on disk when it ended
  std::int64_t total = -1;
  int fileError = 0;
};

enum class PlainOutcome { COMPLETE, STOPPED, FAILED, HANDED_OVER };

struct PlainResult {
  PlainOutcome outcome = PlainOutcome::FAILED;
  PlainFailure failure;  // FAILED
  // COMPLETE: the file's size (every byte is written); HANDED_OVER: the remote file, with the
  // unbroken prefix [0, prefix) on disk.
  RemoteFile remote;
  std::int64_t prefix = 0;
};

class IPlainHooks {
 public:
  virtual const std::atomic<bool>& StopFlag() const = 0;
  // What the working file's bytes continue; nothing: fetch the file whole.
  virtual std::optional<PlainResume> ResumePoint() = 0;
  // A request is about to go out for the bytes from offset on, of a file of total (-1 unknown).
  virtual void OnAttempt(std::int64_t offset, std::int64_t total) = 0;
  // The working file is about to be emptied: what names its old bytes goes first, so that a
  // crash in between leaves nothing that pairs stale bytes with a record.
  virtual void OnDiscard() = 0;
  virtual void OnBegun(const PlainStart& start) = 0;
  virtual void OnProgress(std::int64_t position) = 0;
  // Every byte before position is in the working file.
  virtual void OnCheckpoint(std::int64_t position) = 0;
  // A failed attempt is tried again after the backoff.
  virtual void OnRetry(const PlainFailure& failure) = 0;
  // The shared download limit (bytes per second, 0: none) and the payment for bytes received:
  // the time before which the transfer is to take no more (now or earlier: at once).
  virtual double LimitBytesPerSecond() const = 0;
  virtual std::chrono::steady_clock::time_point Pay(std::size_t bytes) = 0;

 protected:
  ~IPlainHooks() = default;
};

enum class PlainStep { REQUEST, WAIT, DONE };

class CPlainTransfer {
 public:
  CPlainTransfer(PlainRequest request, IPlainHooks& hooks);
  ~CPlainTransfer();
  CPlainTransfer(const CPlainTransfer&) = delete;
  CPlainTransfer& operator=(const CPlainTransfer&) = delete;

  PlainStep Start();
  // The loop that was to drive it could not be had: it fails as one whose client cannot start.
  PlainStep Unstartable() { return Fail(PlainFailure::Kind::NO_CLIENT); }
  CURL* Easy() const { return easy.get(); }
  PlainStep Finished(CURLcode code);
  std::chrono::steady_clock::time_point RetryAt() const { return retryAt; }
  PlainStep Resume();
  const PlainResult& Result() const { return result; }
  // The shared limit asked for a pause of the receiving side until then (none: a past time).
  // With a listener set, bytes that come before then are refused with CURL_WRITEFUNC_PAUSE (curl
  // keeps them) and the listener is told; the loop unpauses Easy() once due. Without one, the
  // driver pauses between its calls of curl.
  std::chrono::steady_clock::time_point PausedUntil() const { return pausedUntil; }
  void OnHold(std::function<void()> listener) { onHold = std::move(listener); }
  bool Stopping() const { return stop.load(std::memory_order_relaxed); }
  // The loop that drives it ends first: what arrived goes to the file, and it ends as stopped.
  PlainStep Abandon();

 private:
  // MORE: the answer held all of its range, which ended before the file: the next one goes on.
  enum class Verdict { COMPLETE, STOPPED, START_OVER, TRANSIENT, MORE, FINAL, HAND_OVER };
  struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  PlainStep Request();
  void SetOptions();
  Verdict Conclude(CURLcode code);
  Verdict Classify(CURLcode code);
  bool Begin();
  bool StartFresh(std::int64_t announced);
  bool Write(const char* data, std::size_t bytes);
  void Checkpoint(bool always);
  void FillFacts(CURLcode code);
  PlainStep Done(PlainOutcome outcome);
  PlainStep Fail(PlainFailure::Kind kind);
  PlainStep Next(Verdict verdict);

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static int OnTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);

  const PlainRequest request;
  IPlainHooks& hooks;
  const std::atomic<bool>& stop;
  std::unique_ptr<CURL, CurlCleanup> easy;
  std::unique_ptr<curl_slist, ListCleanup> headerList;
  std::unique_ptr<COffsetWriter> writer;
  PlainResult result;
  int failuresInRow = 0;
  int freshStarts = 0;
  bool fresh = false;
  std::chrono::steady_clock::time_point retryAt{};
  std::chrono::steady_clock::time_point pausedUntil{};
  std::function<void()> onHold;

  // The attempt under way.
  std::optional<PlainResume> expected;
  std::int64_t requestedOffset = 0;
  ResponseHeaders headers;
  CResponseGate gate;
  // The last answer broke its own framing: its connection is not to be used again.
  bool freshNext = false;
  bool begun = false;
  std::optional<Verdict> abortVerdict;
  std::int64_t position = 0;
  std::int64_t total = -1;
  std::int64_t checkpointed = 0;
  CHandOver handOver;
  PlainFailure attemptFailure;
  char curlError[CURL_ERROR_SIZE] = {};
  long socketError = 0;  // of the last socket that could not be opened
};

}  // namespace transfer
