// One remote file fetched over up to N HTTP connections into one working file: each connection
// asks for a range and writes it at its offset; a connection that runs out of work takes half
// of the largest range still under way. The caller records the ranges on disk (OnRecord) and
// hands them back on the next start, so a killed process resumes every range where it stopped.
//
// One libcurl easy handle per connection, each on a thread of its own: the shared download
// limit then works by making the receiving thread wait (as the single-connection transfer
// does), and the multi interface's extra bookkeeping buys nothing at sixteen connections.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/byte_range.h"
#include "transfer/http_policy.h"

namespace transfer {

// Which remote file the bytes came from.
struct RemoteFile {
  std::int64_t size = -1;
  std::string etag;          // strong ETag, or empty
  std::string lastModified;  // Last-Modified, or empty

  bool HasValidator() const { return !etag.empty() || !lastModified.empty(); }
  // Same size and the same validator (the ETag when the expected file has one).
  bool SameAs(const RemoteFile& other) const;
};

struct SegmentedTiming {
  // How often the bytes on disk are recorded: what a kill loses is about this much of the rate.
  std::chrono::milliseconds recordInterval{5};
  // Added connections get this long to settle, then the rate is measured over growthWindow.
  std::chrono::milliseconds growthSettle{500};
  std::chrono::milliseconds growthWindow{500};
  // In the end-game, a connection that has written nothing for this long gets a second one
  // on its range: longer than the gaps of a steady stream, shorter than a loss's timeout.
  std::chrono::milliseconds endGameSilence{200};
};

struct SegmentedRequest {
  std::string address;  // http or https; redirects are followed on the first connection
  int fd = -1;          // the working file; bytes are written at their offsets
  int connections = 1;  // this many at once to begin with
  // Up to this many when every batch of added connections raises the rate by its share (a
  // server that limits each connection); not above connections: never more. Not while the
  // shared limit holds the download back.
  int mostConnections = 0;
  // Resume: the ranges already in the working file and the file they came from.
  std::optional<RemoteFile> expected;
  std::vector<ByteRange> done;
  std::string caFile;  // certificate authorities to trust instead of the system's, or empty
  std::string userAgent = "nuvo-transfer/1.0";
  // Timeouts, redirects and retries; the retry count is per connection.
  HttpPolicy http;
  SegmentedTiming timing;
  // No range is split into pieces smaller than this; files under http.minSegmentedSize use one
  // connection.
  std::int64_t minPiece = 1 << 20;
  // One response asks for at most this much of a range (0: all of it), so that a connection
  // whose range is split keeps its connection: the split falls where its response ends.
  std::int64_t requestBytes = 4 << 20;
  // Once no more than this is missing, a connection whose last response was cut (its TCP
  // connection closed) takes no more splits: a new connection's handshake and slow start would
  // outlast the warm ones finishing the rest. 0: it always may.
  std::int64_t coldTailBytes = 32 << 20;
  // Once nothing is left to split and no more than this is missing, an idle connection also
  // fetches the rest of a range whose connection has gone quiet; the first to deliver a byte
  // writes it. 0: never.
  std::int64_t endGameBytes = 16 << 20;
};

class ISegmentObserver {
 public:
  virtual const std::atomic<bool>& StopFlag() const = 0;
  // The remote file is known: done bytes of total are on disk.
  virtual void OnStarted(std::int64_t done, std::int64_t total) = 0;
  virtual void OnProgress(std::int64_t done) = 0;
  // Every byte of these ranges is in the working file; called from the caller's thread. With
  // an expected remote file, once before any connection starts (the ranges the download starts
  // from), so that a kill never finds bytes at offsets beside an older record: the caller's
  // record is to be in place when this returns.
  virtual void OnRecord(const RemoteFile& remote, const std::vector<ByteRange>& done) = 0;
  // Waits, on the receiving connection's thread, until the shared limit allows these bytes.
  virtual void Pay(std::size_t bytes, const std::atomic<bool>& stop) = 0;
  // Bytes per second of the shared limit, 0 when none: it sizes the receive buffers.
  virtual double LimitBytesPerSecond() const = 0;

 protected:
  ~ISegmentObserver() = default;
};

enum class SegmentedOutcome {
  COMPLETE,   // every byte of remote.size is in the working file
  STOPPED,    // the stop flag was set
  NO_RANGES,  // the server does not serve ranges (or sends no validator): use one plain transfer
  CHANGED,    // the remote file is not the expected one, or changed under way: start over
  FAILED,
};
enum class SegmentedError { NONE, NETWORK, HTTP_STATUS, FILE, BAD_LINK, TLS };

// What the connection that ended a failed download last saw, for the caller's failure text.
struct SegmentedFailure {
  long httpStatus = 0;       // the status of a failing response, 0 when none came
  std::string statusPhrase;  // as the server sent it
  int curlCode = 0;          // the CURLcode of the failed attempt; 0 when curl was never asked
  std::string address;       // the address asked last (after redirects)
  long osError = 0;          // errno of the failed connect or receive
  bool connected = false;
  std::string curlDetail;    // curl's error text, may be empty
  int fileError = 0;         // errno of a failed write to the working file
  // What was wrong with the server's last answer when it broke its own framing (a
  // Content-Length against its Content-Range, a body short of its range, bytes that are no
  // HTTP answer), as the failure text; empty otherwise.
  std::string answer;
  // The answer ended before its range did: a caller with its own text for a short body may
  // keep it.
  bool answerEndedShort = false;
};

struct SegmentedResult {
  SegmentedOutcome outcome = SegmentedOutcome::FAILED;
  SegmentedError error = SegmentedError::NONE;
  RemoteFile remote;
  int connectionsUsed = 0;
  SegmentedFailure failure;  // when FAILED
  // Bytes received in the end-game and dropped because another connection had them first.
  std::int64_t duplicatedBytes = 0;
};

// Runs on the calling thread until the outcome is known; no exception leaves it.
SegmentedResult RunSegmentedDownload(const SegmentedRequest& request, ISegmentObserver& observer);

}  // namespace transfer
