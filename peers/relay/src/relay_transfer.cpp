#include "relay_transfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "transfer/curl_outcome.h"
#include "transfer/curl_setup.h"
#include "transfer/open_refusal.h"
#include "transfer/response_headers.h"
#include "relay_log.h"

namespace {

// How much is written between two updates of the ".mem" checkpoint.
constexpr std::int64_t CHECKPOINT_BYTES = 256 * 1024;
constexpr int POLL_MS = 200;
constexpr auto SPEED_WINDOW = std::chrono::milliseconds(500);

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CRelayTransfer::CRelayTransfer(std::uint32_t handle, std::string address,
                               std::filesystem::path target, RelayEventProc callback,
                               void* context, TransferSettings settings)
    : handle(handle),
      address(std::move(address)),
      files(std::move(target)),
      callback(callback),
      context(context),
      settings(settings),
      working(files.Working()) {}

CRelayTransfer::~CRelayTransfer() { Stop(); }

bool CRelayTransfer::Start() {
  try {
    thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CRelayTransfer::Stop() {
  std::lock_guard<std::mutex> lock(stopLock);
  stopRequested = true;
  {
    std::lock_guard<std::mutex> wakeGuard(wakeLock);
    if (multi != nullptr) curl_multi_wakeup(multi);
    wake.notify_all();
  }
  if (thread.joinable()) thread.join();
}

void CRelayTransfer::JoinIfEnded() {
  std::lock_guard<std::mutex> lock(stopLock);
  if (ended && thread.joinable()) thread.join();
}

void CRelayTransfer::Snapshot(RelayTaskInfo& info) {
  std::memset(&info, 0, sizeof(info));
  std::lock_guard<std::mutex> lock(infoLock);
  info.totalSize = totalSize;
  info.received = received;
  info.attempt = attempt;
  info.httpStatus = httpStatus;
  info.resumedFrom = resumedFrom;
  info.speed = status == RELAY_TASK_TRANSFERRING ? speed : 0;
  info.lastError = lastError;
  info.status = status;
}

std::string CRelayTransfer::FailReason() {
  std::lock_guard<std::mutex> lock(infoLock);
  return failReason;
}

void CRelayTransfer::SetStatus(std::int32_t value) {
  std::lock_guard<std::mutex> lock(infoLock);
  status = value;
}

bool CRelayTransfer::CreateMulti() {
  std::lock_guard<std::mutex> lock(wakeLock);
  multi = curl_multi_init();
  // One connection kept at a time: after a broken answer the fresh connection's return to the
  // cache closes the one that carried it, which is then never asked again.
  if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  return multi != nullptr;
}

void CRelayTransfer::ReleaseMulti() {
  std::lock_guard<std::mutex> lock(wakeLock);
  if (multi != nullptr) curl_multi_cleanup(multi);
  multi = nullptr;
}

void CRelayTransfer::Run() {
  startTime = std::chrono::steady_clock::now();
  SetStatus(RELAY_TASK_CONNECTING);
  Outcome outcome = Outcome::Error;
  if (CreateMulti()) {
    const std::optional<Outcome> swarm = RunSwarmIfPublished();
    outcome = swarm ? *swarm : RunAttempts();
  } else {
    lastFailure = {FailureKind::Fatal, "cannot start a transfer"};
  }
  ReleaseMulti();
  Finish(outcome);
  ended = true;
}

CRelayTransfer::Outcome CRelayTransfer::RunAttempts() {
  // What stands at the task's names and cannot be its file fails it before anything is read.
  if (const std::optional<transfer::RefusedName> refused = transfer::FirstRefusedName(files.Names())) {
    lastFailure = {FailureKind::Fatal, DescribeFileError(refused->error, refused->path)};
    return Outcome::Error;
  }
  files.AdoptPartialTarget(address);
  int failuresInRow = 0;
  int freshStarts = 0;
  bool fresh = false;
  mayHandOver = settings.http.connections > 1;
  // Ranges that a segmented run recorded go on segmented.
  std::optional<Attempt> segmented;
  if (mayHandOver) {
    if (const std::optional<SegmentResume> resume = files.ResumeSegments(address)) {
      segmented = RunSegmented(RemoteFileOf(resume->state), resume->done);
    }
  }
  while (!stopRequested) {
    ResumeState resumed;
    std::int64_t from = 0;
    Attempt attempt = Attempt::Failed;
    if (segmented) {
      attempt = *segmented;
      segmented.reset();
    } else {
      from = fresh ? 0 : files.ResumeOffset(address, resumed);
      if (fresh) resumed = ResumeState{};
      fresh = false;
      attempt = Transfer(from, resumed);
      if (attempt == Attempt::HandOver) {
        attempt = RunSegmented(handOverRemote, {{0, handOverPrefix}});
      }
    }
    switch (attempt) {
      case Attempt::Complete:
        return Outcome::Complete;
      case Attempt::Stopped:
        return Outcome::Stopped;
      case Attempt::Plain:
        mayHandOver = false;
        fresh = true;
        continue;
      case Attempt::StartOver:
        // A range the server cannot serve: the file changed or shrank, so fetch it whole.
        if (++freshStarts > settings.http.mostFreshStarts) {
          lastFailure = {FailureKind::Fatal, "the server's file changed during the download"};
          return Outcome::Error;
        }
        fresh = true;
        continue;
      case Attempt::GaveUp:
        if (lastFailure.kind == FailureKind::Fatal) return Outcome::Error;
        return lastFailure.kind == FailureKind::Refused || httpStatus >= 400 ? Outcome::Refused
                                                                             : Outcome::Error;
      case Attempt::HandOver:
      case Attempt::Failed:
        break;
    }
    if (lastFailure.kind == FailureKind::Refused) return Outcome::Refused;
    if (lastFailure.kind == FailureKind::Fatal) return Outcome::Error;
    if (received > from) failuresInRow = 0;
    if (++failuresInRow > settings.http.retryLimit) {
      return httpStatus >= 400 ? Outcome::Refused : Outcome::Error;
    }
    files.AppendRecord("retry " + std::to_string(received) + " " + lastFailure.reason);
    if (!WaitBeforeRetry(failuresInRow)) return Outcome::Stopped;
  }
  return Outcome::Stopped;
}

bool CRelayTransfer::WaitBeforeRetry(int failuresInRow) {
  std::unique_lock<std::mutex> lock(wakeLock);
  return !wake.wait_for(lock, settings.http.Backoff(failuresInRow),
                        [this] { return stopRequested.load(); });
}

CRelayTransfer::Attempt CRelayTransfer::Fail(FailureKind kind, std::string reason) {
  lastFailure = {kind, std::move(reason)};
  return Attempt::Failed;
}

void CRelayTransfer::SetOptions(CURL* e, std::int64_t from, const ResumeState& resumed,
                                curl_slist*& headers, const std::string& range) {
  transfer::CurlRequest request;
  request.address = address;
  request.userAgent = "NuvoRelay/1.0";
  request.freshConnection = freshNext;
  freshNext = false;
  transfer::SetUpRequest(e, settings.http, request);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CRelayTransfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CRelayTransfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  if (from > 0) {
    curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
    // Resume only the same file; a changed one comes back whole.
    if (!resumed.validator.empty()) {
      headers = curl_slist_append(nullptr, ("If-Range: " + resumed.validator).c_str());
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    }
  }
}

CRelayTransfer::Attempt CRelayTransfer::Transfer(std::int64_t from, const ResumeState& resumed) {
  offset = from;
  bodyStarted = false;
  bodyVerdict.reset();
  responseHeaders = transfer::ResponseHeaders{};
  resumeValidator = from > 0 ? resumed.validator : std::string();
  gate = transfer::CResponseGate(from);
  handOver = transfer::CHandOver{};
  working.Close();
  {
    std::lock_guard<std::mutex> lock(infoLock);
    ++attempt;
    resumedFrom = from;
    received = from;
    totalSize = resumed.totalSize;
  }
  if (firstOffset < 0) firstOffset = from;
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return Fail(FailureKind::Fatal, "cannot start a transfer");
  curl_slist* rawHeaders = nullptr;
  const std::string range = std::to_string(from) + "-";
  SetOptions(easy.get(), from, resumed, rawHeaders, range);
  std::unique_ptr<curl_slist, ListCleanup> headers(rawHeaders);
  return Perform(easy.get());
}

CRelayTransfer::Attempt CRelayTransfer::Perform(CURL* e) {
  current = e;
  curl_multi_add_handle(multi, e);
  int running = 1;
  CURLcode result = CURLE_OK;
  bool broken = false;
  while (!stopRequested) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      broken = true;
      break;
    }
    if (running == 0) break;
    curl_multi_poll(multi, nullptr, 0, POLL_MS, nullptr);
    UpdateSpeed(false);
  }
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  curl_multi_remove_handle(multi, e);
  if (broken) result = CURLE_FAILED_INIT;
  const Attempt verdict = Conclude(e, result);
  // An answer that broke its framing leaves its connection unused.
  freshNext = gate.Fault() != transfer::ResponseFault::NONE || transfer::IsNotHttpAnswer(e, result);
  current = nullptr;
  return verdict;
}

CRelayTransfer::Attempt CRelayTransfer::Conclude(CURL* e, CURLcode result) {
  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  {
    std::lock_guard<std::mutex> lock(infoLock);
    httpStatus = static_cast<std::uint32_t>(code);
    lastError = static_cast<std::int32_t>(result);
  }
  if (stopRequested) return Attempt::Stopped;
  // Cut where its range ended: what came past it was dropped, and so is the connection.
  const bool cut = gate.Fault() == transfer::ResponseFault::OVERRUN;
  if (cut) result = CURLE_OK;
  if (bodyVerdict == Attempt::HandOver) return HandOver();
  if (bodyVerdict) return *bodyVerdict;
  if (result == CURLE_HTTP_RETURNED_ERROR && code == 416 && offset > 0) return Attempt::StartOver;
  // What arrived is kept for the next attempt, which goes on from there.
  if (result != CURLE_OK) {
    if (!Checkpoint()) return Fail(FailureKind::Fatal, working.Error());
    lastFailure = transfer::IsNotHttpAnswer(e, result)
                      ? AttemptFailure{FailureKind::Transient, transfer::NotHttpAnswerReason(e, address)}
                      : DescribeCurlFailure(result, code, responseHeaders.statusPhrase, address);
    return Attempt::Failed;
  }
  // An empty body still makes an (empty) file.
  if (!bodyStarted && !BeginBody(e)) return bodyVerdict.value_or(Attempt::Failed);
  std::int64_t got = 0;
  std::int64_t whole = 0;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    if (totalSize == 0) totalSize = received;
    got = received;
    whole = totalSize;
  }
  if (got != whole) {
    if (!Checkpoint()) return Fail(FailureKind::Fatal, working.Error());
    if (cut) return Fail(FailureKind::Transient, transfer::DescribeResponseFault(gate, PeerOf(address)));
    return Fail(FailureKind::Transient, "connection to " + PeerOf(address) + " ended after " +
                                            std::to_string(got) + " of " +
                                            std::to_string(whole) + " bytes");
  }
  if (!working.MoveInto(files.Target(), whole)) return Fail(FailureKind::Fatal, working.Error());
  return Attempt::Complete;
}

// The first bytes of the body: the response decides whether it continues the file or replaces it.
bool CRelayTransfer::BeginBody(CURL* easy) {
  bodyStarted = true;
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::int64_t total = length >= 0 ? static_cast<std::int64_t>(length) : 0;
  if (offset > 0 && code == 206) {
    std::int64_t known = 0;
    {
      std::lock_guard<std::mutex> lock(infoLock);
      known = totalSize;
    }
    // The part must begin where our bytes end, of the file we know.
    std::int64_t whole = 0;
    if (!transfer::PartContinues(responseHeaders, offset, known, resumeValidator, whole)) {
      bodyVerdict = Attempt::StartOver;
      return false;
    }
    // A Content-Length against the Content-Range: neither says where the bytes go.
    if (!gate.Open(code, responseHeaders.contentRange, static_cast<std::int64_t>(length))) {
      bodyVerdict = Fail(FailureKind::Transient, transfer::DescribeResponseFault(gate, PeerOf(address)));
      return false;
    }
    if (!working.OpenAt(offset)) {
      bodyVerdict = Fail(FailureKind::Fatal, working.Error());
      return false;
    }
    total = whole;
  } else {
    offset = 0;
    if (!working.OpenFresh()) {
      bodyVerdict = Fail(FailureKind::Fatal, working.Error());
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(infoLock);
    received = offset;
    totalSize = total;
    status = RELAY_TASK_TRANSFERRING;
  }
  speedMark = offset;
  speedTime = std::chrono::steady_clock::now();
  sinceCheckpoint = 0;
  files.WriteDescriptor({address, responseHeaders.Validator(), total});
  files.WriteCommitted(offset);
  files.AppendRecord("start " + std::to_string(offset) + " " + address);
  if (mayHandOver && transfer::WantsSegments(settings.http, code, total, responseHeaders) &&
      handOver.Begin(settings.http, easy, offset, 0.0)) {
    bodyVerdict = Attempt::HandOver;
    return false;
  }
  return true;
}

bool CRelayTransfer::WriteBody(const char* data, std::size_t size) {
  if (!bodyStarted && !BeginBody(current)) return false;
  // A range's bytes end with it; the answer is cut there, and its connection closed.
  const std::size_t admitted =
      gate.IsOpen() ? static_cast<std::size_t>(gate.Admit(static_cast<std::int64_t>(size))) : size;
  const bool past = admitted < size;
  size = admitted;
  if (!working.Write(data, size)) {
    bodyVerdict = Fail(FailureKind::Fatal, working.Error());
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(infoLock);
    received += static_cast<std::int64_t>(size);
  }
  sinceCheckpoint += static_cast<std::int64_t>(size);
  if (past) return false;
  if (sinceCheckpoint >= CHECKPOINT_BYTES && !Checkpoint()) {
    bodyVerdict = Fail(FailureKind::Fatal, working.Error());
    return false;
  }
  if (handOver.Measuring() && handOver.Due(received, totalSize, 0.0)) {
    bodyVerdict = Attempt::HandOver;
    return false;
  }
  return true;
}

// Only bytes that reached the file count as committed.
bool CRelayTransfer::Checkpoint() {
  if (!working.IsOpen()) return true;
  if (!working.Flush()) return false;
  files.WriteCommitted(received);
  sinceCheckpoint = 0;
  return true;
}

void CRelayTransfer::UpdateSpeed(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!bodyStarted || (!force && now - speedTime < SPEED_WINDOW)) return;
  const double seconds = std::chrono::duration<double>(now - speedTime).count();
  std::lock_guard<std::mutex> lock(infoLock);
  if (seconds > 0) {
    const double rate = static_cast<double>(received - speedMark) / seconds;
    speed = rate > 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rate);
  }
  speedMark = received;
  speedTime = now;
}

void CRelayTransfer::Finish(Outcome outcome) {
  if (outcome != Outcome::Complete) {
    // A flush that fails here loses nothing that the checkpoint counts.
    Checkpoint();
    working.Close();
  }
  std::int64_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    bytes = received;
    speed = 0;
    status = outcome == Outcome::Complete  ? RELAY_TASK_COMPLETE
             : outcome == Outcome::Stopped ? RELAY_TASK_STOPPED
                                           : RELAY_TASK_FAILED;
    if (outcome == Outcome::Refused || outcome == Outcome::Error) failReason = lastFailure.reason;
  }
  LogEnd(outcome);
  if (outcome == Outcome::Complete) {
    files.RemoveAll();
    if (callback != nullptr) callback(RELAY_EVENT_COMPLETE, handle, context);
    return;
  }
  const char* word = outcome == Outcome::Stopped   ? "stop "
                     : outcome == Outcome::Refused ? "refused "
                                                   : "error ";
  files.AppendRecord(word + std::to_string(bytes));
  // Without a byte there is nothing to resume from.
  if (working.RemoveIfEmpty()) files.RemoveAll();
  if (outcome == Outcome::Stopped || callback == nullptr) return;
  callback(outcome == Outcome::Refused ? RELAY_EVENT_REFUSED : RELAY_EVENT_ERROR, handle, context);
}

std::size_t CRelayTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CRelayTransfer*>(self);
  if (transfer->stopRequested) return 0;
  const std::size_t bytes = size * count;
  return transfer->WriteBody(data, bytes) ? bytes : 0;
}

std::size_t CRelayTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CRelayTransfer*>(self);
  const std::size_t bytes = size * count;
  transfer->responseHeaders.Take(std::string_view(data, bytes));
  return bytes;
}
