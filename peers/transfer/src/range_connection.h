// One connection of a segmented download: takes pieces from the plan until none is left,
// fetches each with a range request, retries transient errors with a backoff.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "download_run.h"
#include "transfer/offset_writer.h"
#include "transfer/response_headers.h"
#include "transfer/response_gate.h"

namespace transfer {

class CRangeConnection {
 public:
  explicit CRangeConnection(CDownloadRun& run);
  void Run();

 private:
  enum class Attempt {
    DONE, MORE, STOPPED, TRANSIENT, IGNORED_RANGE, NO_RANGES, CHANGED, HTTP_ERROR, FILE_ERROR, BAD_LINK,
    TLS_ERROR,
    BAD_ANSWER,  // the server's answer broke its own framing: retried on a fresh connection
  };
  struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };

  // False: the connection leaves the download.
  bool FetchPiece(const Piece& taken);
  Attempt Try();
  void SetOptions(const std::string& range);
  bool Begin();
  Attempt Classify(CURLcode code);
  // The answer delivered what the gate let through: the piece is done or goes on.
  Attempt Delivered() const;
  // The answer is not to be trusted: fault says why, the next request opens a new connection.
  Attempt BadAnswer(std::string fault);
  bool WaitBackoff(int failures) const;
  void Store();
  // After a request that could have gone on the last response's connection.
  void NoteReuse(bool reused);
  // What the attempt just made saw, for the failure that ends the download.
  SegmentedFailure Failure() const;

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  CDownloadRun& run;
  std::unique_ptr<CURL, CurlDeleter> curl;
  COffsetWriter writer;

  // The piece and the attempt under way.
  Piece piece;
  std::int64_t position = 0;
  std::int64_t requestedEnd = 0;
  ResponseHeaders headers;
  CResponseGate gate;
  std::string answerFault;  // what was wrong with the last answer, for the failure text
  bool answerShort = false;  // it ended before its range did
  bool freshNext = false;   // the last connection carried a broken answer: never reuse it
  bool begun = false;
  // The last response was cut or failed, so curl closed its TCP connection: a next one would
  // start with a handshake and slow start. A connection never opened is not counted.
  bool dropped = false;
  bool answered = false;    // a response has ended on this handle
  bool reusedOnce = false;  // a request went out on a connection kept from the one before
  bool reachedEnd = false;
  std::optional<Attempt> abortReason;
  long lastStatus = 0;
  CURLcode lastCode = CURLE_OK;
  char curlError[CURL_ERROR_SIZE] = {};
};

}  // namespace transfer
