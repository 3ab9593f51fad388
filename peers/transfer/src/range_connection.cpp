#include "range_connection.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "transfer/curl_outcome.h"
#include "transfer/curl_setup.h"
#include "transfer/handshake_time.h"

namespace transfer {

namespace {

constexpr std::chrono::milliseconds IDLE_LOOK{20};

}  // namespace

CRangeConnection::CRangeConnection(CDownloadRun& run)
    : run(run), curl(curl_easy_init()), writer(run.request.fd) {}

void CRangeConnection::Run() {
  if (!curl) {
    run.End(SegmentedOutcome::FAILED, SegmentedError::NETWORK);
    return;
  }
  while (!run.ShouldEnd()) {
    const bool endGame = run.EndGameAllowed();
    const std::optional<Piece> taken = run.plan.Take(endGame, dropped);
    if (taken) {
      if (!FetchPiece(*taken)) break;
      continue;
    }
    // Idle in the tail: stay (with a warm connection) in case a range's connection stalls.
    if (!endGame || !run.plan.MayNeedHelp()) break;
    std::this_thread::sleep_for(IDLE_LOOK);
  }
}

bool CRangeConnection::FetchPiece(const Piece& taken) {
  piece = taken;
  position = piece.position;
  int failuresInRow = 0;
  for (;;) {
    const std::int64_t startedAt = position;
    const Attempt attempt = Try();
    if (attempt == Attempt::MORE && !run.ShouldEnd()) {  // the next response of the piece
      failuresInRow = 0;
      continue;
    }
    if (attempt == Attempt::DONE) {
      run.plan.Release(piece);
      return true;
    }
    run.plan.Release(piece);
    switch (attempt) {
      case Attempt::DONE:
      case Attempt::MORE:
      case Attempt::STOPPED:
      case Attempt::IGNORED_RANGE:  // the others fetch the piece
        return false;
      case Attempt::NO_RANGES: run.End(SegmentedOutcome::NO_RANGES, SegmentedError::NONE); return false;
      case Attempt::CHANGED: run.End(SegmentedOutcome::CHANGED, SegmentedError::NONE); return false;
      case Attempt::HTTP_ERROR:
        run.End(SegmentedOutcome::FAILED, SegmentedError::HTTP_STATUS, Failure());
        return false;
      case Attempt::FILE_ERROR: run.End(SegmentedOutcome::FAILED, SegmentedError::FILE, Failure()); return false;
      case Attempt::BAD_LINK: run.End(SegmentedOutcome::FAILED, SegmentedError::BAD_LINK, Failure()); return false;
      case Attempt::TLS_ERROR: run.End(SegmentedOutcome::FAILED, SegmentedError::TLS, Failure()); return false;
      case Attempt::TRANSIENT:
      case Attempt::BAD_ANSWER: break;
    }
    if (position > startedAt) failuresInRow = 0;
    if (++failuresInRow > run.request.http.retryLimit) {
      run.End(SegmentedOutcome::FAILED,
              lastStatus >= 400 ? SegmentedError::HTTP_STATUS : SegmentedError::NETWORK, Failure());
      return false;
    }
    if (!WaitBackoff(failuresInRow)) return false;
    // The piece is ours again unless another connection split it off meanwhile.
    const std::optional<Piece> again = run.plan.Take(run.EndGameAllowed());
    if (!again) return true;
    piece = *again;
    position = piece.position;
  }
}

void CRangeConnection::SetOptions(const std::string& range) {
  CURL* handle = curl.get();
  const SegmentedRequest& request = run.request;
  curl_easy_reset(handle);  // keeps the connection cache
  SetUpRequest(handle, request.http,
               {run.Address(), request.userAgent, request.caFile,
                run.observer.LimitBytesPerSecond(), freshNext, curlError});
  freshNext = false;
  curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  SetCallbacks(handle, &CRangeConnection::OnHeader, &CRangeConnection::OnBody,
               &CRangeConnection::OnProgress, this);
}

CRangeConnection::Attempt CRangeConnection::Try() {
  requestedEnd = run.plan.Request(piece, position, run.KeepsConnections() ? run.request.requestBytes : 0);
  headers = ResponseHeaders{};
  begun = false;
  reachedEnd = false;
  abortReason.reset();
  lastStatus = 0;
  answerFault.clear();
  answerShort = false;
  gate = CResponseGate(position, requestedEnd == CSegmentPlan::UNKNOWN_END ? CResponseGate::OPEN_END
                                                                           : requestedEnd);
  writer.Restart(position);
  // Before the size is known the first connection asks for everything from its position.
  const std::string range = std::to_string(position) + "-" +
      (requestedEnd == CSegmentPlan::UNKNOWN_END ? std::string() : std::to_string(requestedEnd - 1));
  SetOptions(range);
  const bool reusable = answered && !dropped;
  const CURLcode code = curl_easy_perform(curl.get());
  lastCode = code;
  if (reusable) {
    long opened = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_NUM_CONNECTS, &opened);
    NoteReuse(opened == 0);
  }
  answered = true;
  dropped = code != CURLE_OK;
  if (!dropped && headers.closesConnection) NoteReuse(false);
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &lastStatus);
  if (code == CURLE_OK && !begun) {
    begun = true;
    Begin();
  }
  // Whatever happened, what was received goes to the file before anything else.
  const bool flushed = writer.Flush();
  Store();
  if (!flushed) return Attempt::FILE_ERROR;
  if (abortReason) return *abortReason;
  // Cut where its range ended: what came past it is dropped, and so is the connection.
  if (gate.Fault() == ResponseFault::OVERRUN) {
    freshNext = true;
    return Delivered();
  }
  if (reachedEnd) return Attempt::DONE;
  return Classify(code);
}

CRangeConnection::Attempt CRangeConnection::Delivered() const {
  return position == run.plan.End(piece.index) ? Attempt::DONE : Attempt::MORE;
}

CRangeConnection::Attempt CRangeConnection::BadAnswer(std::string fault) {
  answerFault = std::move(fault);
  freshNext = true;
  return Attempt::BAD_ANSWER;
}

CRangeConnection::Attempt CRangeConnection::Classify(CURLcode code) {
  if (IsNotHttpAnswer(curl.get(), code)) return BadAnswer(NotHttpAnswerReason(curl.get(), run.Address()));
  switch (ClassifyCurlResult(code, lastStatus)) {
    case CurlOutcome::DONE:
      // A response that ended short of its range is continued, not taken as done; one whose
      // range was all there (the server may grant less than was asked) goes on with the next.
      if (position == run.plan.End(piece.index)) return Attempt::DONE;
      if (gate.Close() == ResponseFault::SHORT) {
        answerShort = true;
        return BadAnswer(DescribeResponseFault(gate, PeerOfAddress(run.Address())));
      }
      return position == requestedEnd || position == gate.WindowEnd() ? Attempt::MORE
                                                                      : Attempt::TRANSIENT;
    case CurlOutcome::STOPPED: return Attempt::STOPPED;
    case CurlOutcome::TRANSIENT: return Attempt::TRANSIENT;
    case CurlOutcome::RANGE_REFUSED: return Attempt::CHANGED;  // the file shrank
    case CurlOutcome::HTTP_ERROR: return Attempt::HTTP_ERROR;
    case CurlOutcome::FILE_ERROR: return Attempt::FILE_ERROR;
    case CurlOutcome::BAD_LINK: return Attempt::BAD_LINK;
    case CurlOutcome::TLS_ERROR: return Attempt::TLS_ERROR;
  }
  return Attempt::TRANSIENT;
}

bool CRangeConnection::Begin() {
  if (const std::optional<std::chrono::microseconds> handshake = HandshakeTime(curl.get())) {
    run.NoteHandshake(*handshake);
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const bool first = !run.Remote().has_value();
  if (!gate.Open(status, headers.contentRange, static_cast<std::int64_t>(length))) {
    switch (gate.Fault()) {
      case ResponseFault::NOT_PARTIAL:
        // The whole file: from the first answer, the server has no ranges; from a later one,
        // it ignores them on this connection, and the others take the piece.
        abortReason = first ? Attempt::NO_RANGES : Attempt::IGNORED_RANGE;
        break;
      case ResponseFault::LENGTH_MISMATCH:
        abortReason = BadAnswer(DescribeResponseFault(gate, PeerOfAddress(run.Address())));
        break;
      default:
        abortReason = first ? Attempt::NO_RANGES : Attempt::CHANGED;
        break;
    }
    return false;
  }
  const ContentRange& range = gate.Range();
  const RemoteFile answer{range.total, headers.etag, headers.lastModified};
  if (first) {
    // Without a validator a change between two connections could not be seen.
    if (!answer.HasValidator()) {
      abortReason = Attempt::NO_RANGES;
      return false;
    }
    if (!run.Adopt(answer)) {
      abortReason = Attempt::CHANGED;
      return false;
    }
    if (char* effective = nullptr;
        curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      run.SetAddress(effective);
    }
    run.plan.SetSize(answer.size);
    run.observer.OnStarted(run.plan.StoredBytes(), answer.size);
    run.Changed();
  } else if (!run.Matches(answer)) {
    abortReason = Attempt::CHANGED;
    return false;
  }
  return true;
}

SegmentedFailure CRangeConnection::Failure() const {
  SegmentedFailure failure;
  if (lastStatus >= 400) {
    failure.httpStatus = lastStatus;
    failure.statusPhrase = headers.statusPhrase;
  }
  failure.curlCode = static_cast<int>(lastCode);
  const char* asked = nullptr;
  curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &asked);
  failure.address = asked != nullptr ? asked : run.Address();
  curl_easy_getinfo(curl.get(), CURLINFO_OS_ERRNO, &failure.osError);
  curl_off_t connectTime = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_CONNECT_TIME_T, &connectTime);
  failure.connected = connectTime > 0 || begun;
  failure.curlDetail = curlError;
  failure.fileError = writer.Error();
  failure.answer = answerFault;
  failure.answerEndedShort = answerShort;
  return failure;
}

void CRangeConnection::Store() { run.plan.Store(piece, writer.WrittenUntil()); }

void CRangeConnection::NoteReuse(bool reused) {
  if (reused) {
    reusedOnce = true;
  } else if (!reusedOnce) {
    // Closed after its first response: a server that keeps no connection. One closed after
    // several has only reached its own count or timeout.
    run.ConnectionsNotKept();
  }
}

bool CRangeConnection::WaitBackoff(int failures) const {
  return run.request.http.WaitBackoff(failures, [this] { return run.ShouldEnd(); });
}

// Curl passes one header line per call, without a terminating zero. Returning another count would
// fail the transfer.
size_t CRangeConnection::OnHeader(char* data, size_t size, size_t count, void* self) {
  static_cast<CRangeConnection*>(self)->headers.Take(std::string_view(data, size * count));
  return size * count;
}

size_t CRangeConnection::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& connection = *static_cast<CRangeConnection*>(self);
  CDownloadRun& run = connection.run;
  const size_t bytes = size * count;
  if (!connection.begun) {
    connection.begun = true;
    if (!connection.Begin()) return 0;
  }
  if (run.ShouldEnd()) {
    connection.abortReason = Attempt::STOPPED;
    return 0;
  }
  // Only bytes inside the range asked for and granted; an answer running past it is cut there.
  const std::int64_t admitted = connection.gate.Admit(static_cast<std::int64_t>(bytes));
  const Reception reception = run.plan.Receive(connection.piece, connection.position, admitted);
  if (reception.superseded) {
    connection.reachedEnd = true;
    return 0;
  }
  const std::int64_t kept = reception.kept;
  bool flushed = false;
  if (kept > 0 && !connection.writer.Append(data, static_cast<std::size_t>(kept), flushed)) {
    connection.abortReason = Attempt::FILE_ERROR;
    return 0;
  }
  connection.position += kept;
  if (flushed) connection.Store();
  run.observer.Pay(static_cast<std::size_t>(kept), run.observer.StopFlag());
  // Past its range: cut, so that its connection, whose framing is broken, is not kept.
  if (admitted < static_cast<std::int64_t>(bytes)) return 0;
  const std::int64_t end = reception.end;
  // Past the piece's end (another connection took the rest): this response is done with.
  if (kept < static_cast<std::int64_t>(bytes) ||
      (connection.position == end && end != connection.requestedEnd)) {
    connection.reachedEnd = true;
    return 0;
  }
  return bytes;
}

int CRangeConnection::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& connection = *static_cast<CRangeConnection*>(self);
  if (connection.run.ShouldEnd()) return 1;
  // A response that has all it asked for is left to end by itself, so that its connection is
  // kept for the next request. A stalled connection whose bytes the other one has fetched stops
  // without waiting for one.
  if (connection.position != connection.requestedEnd &&
      connection.run.plan.Superseded(connection.piece, connection.position)) {
    connection.reachedEnd = true;
    return 1;
  }
  return 0;
}

}  // namespace transfer
