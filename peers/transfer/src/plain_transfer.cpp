#include "transfer/plain_transfer.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include "transfer/curl_outcome.h"
#include "transfer/curl_setup.h"
#include "transfer/file_calls.h"
#include "socket_open.h"

namespace transfer {

namespace {

const std::string& ValidatorOf(const RemoteFile& remote) {
  return !remote.etag.empty() ? remote.etag : remote.lastModified;
}

std::string EffectiveAddress(CURL* easy, const std::string& address) {
  const char* asked = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &asked);
  return asked != nullptr ? asked : address;
}

}  // namespace

CPlainTransfer::CPlainTransfer(PlainRequest request, IPlainHooks& hooks)
    : request(std::move(request)), hooks(hooks), stop(hooks.StopFlag()) {}

CPlainTransfer::~CPlainTransfer() = default;

PlainStep CPlainTransfer::Start() {
  easy.reset(curl_easy_init());
  if (!easy) return Fail(PlainFailure::Kind::NO_CLIENT);
  writer = std::make_unique<COffsetWriter>(request.fd, request.bufferBytes, request.hold);
  fresh = request.startFresh;
  return Request();
}

PlainStep CPlainTransfer::Resume() { return Request(); }

PlainStep CPlainTransfer::Abandon() {
  if (writer) writer->Flush();
  return Done(PlainOutcome::STOPPED);
}

PlainStep CPlainTransfer::Request() {
  if (Stopping()) return Done(PlainOutcome::STOPPED);
  expected = fresh ? std::nullopt : hooks.ResumePoint();
  fresh = false;
  // A complete working file still asks for its last byte, so that the server confirms the
  // remote file is the same one before the file is taken as finished.
  if (expected && expected->offset == expected->remote.size) {
    expected->offset -= 1;
    if (expected->offset <= 0 || !files::Truncate(request.fd, expected->offset)) expected.reset();
  }
  if (expected && expected->offset <= 0) expected.reset();
  requestedOffset = expected ? expected->offset : 0;
  headers = ResponseHeaders{};
  gate = CResponseGate(requestedOffset);
  begun = false;
  abortVerdict.reset();
  position = checkpointed = requestedOffset;
  total = -1;
  handOver = CHandOver{};
  attemptFailure = PlainFailure{};
  pausedUntil = {};
  hooks.OnAttempt(requestedOffset, expected ? expected->remote.size : -1);
  SetOptions();
  return PlainStep::REQUEST;
}

void CPlainTransfer::SetOptions() {
  CURL* handle = easy.get();
  curl_easy_reset(handle);  // keeps the connection cache
  headerList.reset();
  CurlRequest setup;
  setup.address = request.address;
  setup.userAgent = request.userAgent;
  setup.caFile = request.caFile;
  setup.limitBytesPerSecond = hooks.LimitBytesPerSecond();
  setup.freshConnection = freshNext;
  freshNext = false;
  setup.errorBuffer = curlError;
  SetUpRequest(handle, request.http, setup);
  SetCallbacks(handle, &CPlainTransfer::OnHeader, &CPlainTransfer::OnBody, &CPlainTransfer::OnTick, this);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &CPlainTransfer::OnOpenSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
  socketError = 0;
  if (requestedOffset > 0) {
    const std::string range = std::to_string(requestedOffset) + "-";
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());  // curl copies the string
    // A server that knows the file changed answers with the whole new file.
    if (const std::string& validator = ValidatorOf(expected->remote); !validator.empty()) {
      headerList.reset(curl_slist_append(nullptr, ("If-Range: " + validator).c_str()));
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    }
  }
}

PlainStep CPlainTransfer::Finished(CURLcode code) { return Next(Conclude(code)); }

CPlainTransfer::Verdict CPlainTransfer::Conclude(CURLcode code) {
  CURL* handle = easy.get();
  if (code == CURLE_OK && !begun) {
    begun = true;
    Begin();
  }
  // Whatever happened, the bytes received so far go to the file before anything else.
  const bool flushed = writer->Flush();
  hooks.OnProgress(position);
  if (!flushed) {
    attemptFailure.kind = PlainFailure::Kind::FILE;
    attemptFailure.fileError = writer->Error();
    return Verdict::FINAL;
  }
  if (abortVerdict != Verdict::START_OVER) Checkpoint(true);
  freshNext = (gate.Fault() != ResponseFault::NONE && gate.Fault() != ResponseFault::NOT_PARTIAL) ||
              IsNotHttpAnswer(handle, code);
  FillFacts(code);
  if (abortVerdict) return *abortVerdict;
  // Cut where its range ended: what came past it was dropped, and so is the connection.
  if (gate.Fault() == ResponseFault::OVERRUN) return position == total ? Verdict::COMPLETE : Verdict::MORE;
  if (IsNotHttpAnswer(handle, code)) {
    attemptFailure.kind = PlainFailure::Kind::NETWORK;
    attemptFailure.answer = NotHttpAnswerReason(handle, request.address);
    return Verdict::TRANSIENT;
  }
  const Verdict verdict = Classify(code);
  // All of a range that ended before the file: no fault (a short one is a short answer).
  if (verdict == Verdict::TRANSIENT && code == CURLE_OK && gate.IsOpen() &&
      gate.Close() != ResponseFault::SHORT) {
    return Verdict::MORE;
  }
  return verdict;
}

void CPlainTransfer::FillFacts(CURLcode code) {
  CURL* handle = easy.get();
  PlainFailure& facts = attemptFailure;
  facts.curlCode = code;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &facts.httpStatus);
  facts.statusPhrase = headers.statusPhrase;
  // The address asked last, which after a redirect is not the one the transfer was given.
  facts.address = EffectiveAddress(handle, request.address);
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &facts.osError);
  if (facts.osError == 0) facts.osError = socketError;  // a socket that could not be opened
  curl_off_t connectTime = 0;
  curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
  facts.connected = connectTime > 0 || begun;
  facts.curlDetail = curlError;
  facts.received = position;
  facts.total = total;
}

CPlainTransfer::Verdict CPlainTransfer::Classify(CURLcode code) {
  using Kind = PlainFailure::Kind;
  Kind& kind = attemptFailure.kind;
  switch (ClassifyCurlResult(code, attemptFailure.httpStatus)) {
    case CurlOutcome::DONE:
      // An answer that ended short of its announced size is continued, not taken as done.
      if (total >= 0 && position != total) {
        kind = Kind::NETWORK;
        attemptFailure.curlCode = CURLE_OK;
        return Verdict::TRANSIENT;
      }
      return Verdict::COMPLETE;
    case CurlOutcome::STOPPED: return Verdict::STOPPED;
    case CurlOutcome::TRANSIENT: kind = Kind::NETWORK; return Verdict::TRANSIENT;
    case CurlOutcome::RANGE_REFUSED: return Verdict::START_OVER;
    case CurlOutcome::HTTP_ERROR: kind = Kind::HTTP_STATUS; return Verdict::FINAL;
    case CurlOutcome::FILE_ERROR:
      kind = Kind::FILE;
      attemptFailure.fileError = EIO;
      return Verdict::FINAL;
    case CurlOutcome::BAD_LINK: kind = Kind::BAD_LINK; return Verdict::FINAL;
    case CurlOutcome::TLS_ERROR: kind = Kind::TLS; return Verdict::FINAL;
  }
  kind = Kind::NETWORK;
  return Verdict::TRANSIENT;
}

PlainStep CPlainTransfer::Next(Verdict verdict) {
  switch (verdict) {
    case Verdict::COMPLETE:
      if (total < 0) total = position;
      result.remote = {total, headers.etag, headers.lastModified};
      return Done(PlainOutcome::COMPLETE);
    case Verdict::STOPPED:
      return Done(PlainOutcome::STOPPED);
    case Verdict::FINAL:
      result.failure = attemptFailure;
      return Done(PlainOutcome::FAILED);
    case Verdict::HAND_OVER:
      result.remote = {total, headers.etag, headers.lastModified};
      result.prefix = position;
      return Done(PlainOutcome::HANDED_OVER);
    case Verdict::MORE:
      failuresInRow = 0;
      return Request();
    case Verdict::START_OVER:
      if (++freshStarts > request.http.mostFreshStarts) return Fail(PlainFailure::Kind::CHANGED);
      hooks.OnDiscard();
      if (!files::Truncate(request.fd, 0)) {
        attemptFailure.fileError = errno;
        return Fail(PlainFailure::Kind::FILE);
      }
      fresh = true;
      return Request();
    case Verdict::TRANSIENT:
      break;
  }
  if (begun && position > requestedOffset) failuresInRow = 0;
  if (++failuresInRow > request.http.retryLimit) {
    result.failure = attemptFailure;
    return Done(PlainOutcome::FAILED);
  }
  hooks.OnRetry(attemptFailure);
  retryAt = std::chrono::steady_clock::now() + request.http.Backoff(failuresInRow);
  return PlainStep::WAIT;
}

PlainStep CPlainTransfer::Done(PlainOutcome outcome) {
  result.outcome = outcome;
  writer.reset();
  headerList.reset();
  return PlainStep::DONE;
}

PlainStep CPlainTransfer::Fail(PlainFailure::Kind kind) {
  attemptFailure.kind = kind;
  result.failure = attemptFailure;
  return Done(PlainOutcome::FAILED);
}

bool CPlainTransfer::StartFresh(std::int64_t announced) {
  hooks.OnDiscard();
  if (!files::Truncate(request.fd, 0)) return false;
  position = checkpointed = 0;
  total = announced;
  return true;
}

// The answer's first body byte (or its end, for an empty body) decides where bytes go.
bool CPlainTransfer::Begin() {
  CURL* handle = easy.get();
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const bool partial = status == 206;
  if (partial) {
    std::int64_t whole = 0;
    if (!expected || !PartContinues(headers, requestedOffset, expected->remote.size,
                                    ValidatorOf(expected->remote), whole)) {
      abortVerdict = Verdict::START_OVER;
      return false;
    }
    if (!gate.Open(status, headers.contentRange, static_cast<std::int64_t>(length))) {
      // A Content-Length against the Content-Range: neither says where the bytes go.
      attemptFailure.kind = PlainFailure::Kind::NETWORK;
      attemptFailure.answer =
          DescribeResponseFault(gate, PeerOfAddress(EffectiveAddress(handle, request.address)));
      abortVerdict = Verdict::TRANSIENT;
      return false;
    }
    position = requestedOffset;
    total = whole;
  } else if (!StartFresh(length >= 0 ? static_cast<std::int64_t>(length) : -1)) {
    // The whole file: the server ignored the range, or the file changed, or none was asked.
    attemptFailure.kind = PlainFailure::Kind::FILE;
    attemptFailure.fileError = errno;
    abortVerdict = Verdict::FINAL;
    return false;
  }
  writer->Restart(position);
  hooks.OnBegun({status, position, total, !partial, &headers});
  if (request.mayHandOver && WantsSegments(request.http, status, total, headers) &&
      (handOver.Begin(request.http, handle, position, hooks.LimitBytesPerSecond()) ||
       request.longPath)) {
    abortVerdict = Verdict::HAND_OVER;
    return false;
  }
  return true;
}

bool CPlainTransfer::Write(const char* data, std::size_t bytes) {
  if (!writer->Append(data, bytes)) {
    attemptFailure.kind = PlainFailure::Kind::FILE;
    attemptFailure.fileError = writer->Error();
    abortVerdict = Verdict::FINAL;
    return false;
  }
  position += static_cast<std::int64_t>(bytes);
  return true;
}

void CPlainTransfer::Checkpoint(bool always) {
  const std::int64_t written = writer->WrittenUntil();
  if (written <= checkpointed) return;
  if (!always && (request.checkpointBytes <= 0 || written - checkpointed < request.checkpointBytes)) {
    return;
  }
  checkpointed = written;
  hooks.OnCheckpoint(written);
}

std::size_t CPlainTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<CPlainTransfer*>(self)->headers.Take(std::string_view(data, size * count));
  return size * count;
}

std::size_t CPlainTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<CPlainTransfer*>(self);
  const std::size_t bytes = size * count;
  if (!transfer.begun) {
    transfer.begun = true;
    if (!transfer.Begin()) return 0;
  }
  if (transfer.Stopping()) {
    transfer.abortVerdict = Verdict::STOPPED;
    return 0;
  }
  // The shared limit holds this transfer back: curl keeps the bytes and reads no more until the
  // loop lets it go on, when they come again.
  if (transfer.onHold && transfer.pausedUntil > std::chrono::steady_clock::now()) {
    transfer.onHold();
    return CURL_WRITEFUNC_PAUSE;
  }
  // A range's bytes end with it; the answer is cut there, and its connection closed.
  CResponseGate& gate = transfer.gate;
  const std::size_t admitted =
      gate.IsOpen() ? static_cast<std::size_t>(gate.Admit(static_cast<std::int64_t>(bytes))) : bytes;
  if (admitted < bytes) {
    if (admitted > 0 && !transfer.Write(data, admitted)) return 0;
    transfer.hooks.OnProgress(transfer.position);
    return 0;
  }
  if (transfer.total >= 0 && transfer.position + static_cast<std::int64_t>(bytes) > transfer.total) {
    transfer.abortVerdict = Verdict::START_OVER;  // more than announced: the bytes cannot be trusted
    return 0;
  }
  if (!transfer.Write(data, bytes)) return 0;
  transfer.hooks.OnProgress(transfer.position);
  transfer.Checkpoint(false);
  if (transfer.handOver.Measuring() &&
      transfer.handOver.Due(transfer.position, transfer.total, transfer.hooks.LimitBytesPerSecond())) {
    transfer.abortVerdict = Verdict::HAND_OVER;  // Finished flushes what was appended
    return 0;
  }
  transfer.pausedUntil = transfer.hooks.Pay(bytes);
  return bytes;
}

curl_socket_t CPlainTransfer::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  return OpenSocket(*address, static_cast<CPlainTransfer*>(self)->socketError);
}

int CPlainTransfer::OnTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CPlainTransfer*>(self)->Stopping() ? 1 : 0;
}

}  // namespace transfer
