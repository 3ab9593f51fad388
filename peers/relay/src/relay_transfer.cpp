/*
 * Runs one download on a thread of its own. Run tries the swarm first and otherwise loops over
 * plain and segmented HTTP attempts until one completes, is stopped or fails for good. The
 * attempts report through hooks that update the figures under infoLock and write the side files,
 * and a failed one leaves its reason in lastFailure. Finish then publishes the end status, logs it
 * and calls the callback. Other threads read the state through Snapshot and FailReason and end the
 * run through Stop.
 */
#include "relay_transfer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "path_text.h"
#include "transfer/open_refusal.h"
#include "relay_log.h"
#include "working_move.h"

namespace {

// How much is written between two updates of the ".mem" checkpoint.
constexpr std::int64_t CHECKPOINT_BYTES = 256 * 1024;
// The shortest time between two speed measurements, unless one is forced.
constexpr auto SPEED_WINDOW = std::chrono::milliseconds(500);

}  // namespace

CRelayTransfer::CRelayTransfer(std::uint32_t handle, std::string address,
                               std::filesystem::path target, RelayEventProc callback,
                               void* context, TransferSettings settings)
    : handle(handle),
      address(std::move(address)),
      files(std::move(target)),
      callback(callback),
      context(context),
      settings(settings) {}

// Destroying a std::thread that is still joinable ends the process, so the thread is joined first.
CRelayTransfer::~CRelayTransfer() { Stop(); }

bool CRelayTransfer::Start() {
  try {
    // std::thread throws when the system has no thread to give; the catch turns that into a plain
    // false for PPStartTask, which then drops the task.
    thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Must not be called from the callback: that runs on the transfer thread, which cannot join
// itself.
void CRelayTransfer::Stop() {
  std::lock_guard<std::mutex> lock(stopLock);
  // The flag is raised before the wake-up, so a runner that wakes finds it set.
  stopRequested = true;
  runner.Wake();
  // After the first join the thread is no longer joinable, so a repeated call passes straight
  // through; stopLock keeps two callers from joining at once.
  if (thread.joinable()) thread.join();
}

void CRelayTransfer::JoinIfEnded() {
  std::lock_guard<std::mutex> lock(stopLock);
  // Run sets ended as its last step, so this join has next to nothing to wait for.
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
  // The last measured speed is reported only during the transfer itself; in any other state it
  // reads 0.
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

void CRelayTransfer::SetEndFacts(long code, std::int32_t error) {
  std::lock_guard<std::mutex> lock(infoLock);
  httpStatus = static_cast<std::uint32_t>(code);
  lastError = error;
}

void CRelayTransfer::Run() {
  startTime = std::chrono::steady_clock::now();
  SetStatus(RELAY_TASK_CONNECTING);
  const std::optional<Outcome> swarm = RunSwarmIfPublished();
  // An empty swarm result means that no torrent is published, and the download goes over HTTP.
  const Outcome outcome = swarm ? *swarm : RunAttempts();
  Finish(outcome);
  // Set after Finish, and so after the callback has returned; set earlier, JoinIfEnded could block
  // on a callback still running.
  ended = true;
}

CRelayTransfer::Outcome CRelayTransfer::RunAttempts() {
  // What stands at the task's names and cannot be its file fails it before anything is read.
  if (const std::optional<transfer::RefusedName> refused = transfer::FirstRefusedName(files.Names())) {
    lastFailure = {FailureKind::Fatal, DescribeFileError(refused->error, refused->path)};
    return Outcome::Error;
  }
  files.AdoptPartialTarget(address);
  int freshStarts = 0;
  // With a single connection allowed there is nothing to hand over to, and ranges recorded earlier
  // are not looked up either.
  mayHandOver = settings.http.connections > 1;
  // Ranges that a segmented run recorded go on segmented.
  std::optional<Attempt> segmented;
  if (mayHandOver) {
    if (const std::optional<SegmentResume> resume = files.ResumeSegments(address)) {
      segmented = RunSegmented(RemoteFileOf(resume->state), resume->done);
    }
  }
  bool fresh = false;
  while (!stopRequested) {
    // A segmented result is used up once and then cleared, so the next round runs plain unless a
    // case below sets a new one.
    const Attempt attempt = segmented ? *segmented : RunPlain(fresh);
    segmented.reset();
    fresh = false;
    switch (attempt) {
      case Attempt::Complete:
        return Outcome::Complete;
      case Attempt::Stopped:
        return Outcome::Stopped;
      case Attempt::HandOver:
        // The unbroken run from byte 0 goes in as one finished range. The result is judged by this
        // same switch in the next round.
        segmented = RunSegmented(handOverRemote, {{0, handOverPrefix}});
        continue;
      case Attempt::Plain:
        // Hand-over stays off for the rest of this run; otherwise the plain transfer could hand
        // over again to a server without ranges, and the two would alternate.
        mayHandOver = false;
        fresh = true;
        continue;
      // With mostFreshStarts at 2, the first two changes start the file afresh and the third ends
      // the task.
      case Attempt::StartOver:
        // A range the server cannot serve: the file changed or shrank, so fetch it whole.
        if (++freshStarts > settings.http.mostFreshStarts) {
          lastFailure = {FailureKind::Fatal, "the server's file changed during the download"};
          return Outcome::Error;
        }
        fresh = true;
        continue;
      case Attempt::GaveUp:
        // Leaves the switch only; the lines after it are reached for GaveUp alone.
        break;
    }
    // Tested before the status, because a local fault such as a file error can follow an answer of
    // 400 or more and is still no refusal. Of the rest, a transient failure with status 503 counts
    // as Refused, and one with status 200 as Error.
    if (lastFailure.kind == FailureKind::Fatal) return Outcome::Error;
    return lastFailure.kind == FailureKind::Refused || httpStatus >= 400 ? Outcome::Refused
                                                                         : Outcome::Error;
  }
  return Outcome::Stopped;
}

// Records the reason and gives the matching result, so a caller can return both in one statement.
CRelayTransfer::Attempt CRelayTransfer::Fail(FailureKind kind, std::string reason) {
  lastFailure = {kind, std::move(reason)};
  return Attempt::GaveUp;
}

// On false, lastFailure is already set and Fatal, so the caller just gives up and RunAttempts ends
// with Error.
bool CRelayTransfer::Claim(transfer::CWorkingFileHandle& file) {
  const std::string path = PathText(files.Working());
  switch (file.Claim(path)) {
    case transfer::WorkingFileClaim::TAKEN:
      return true;
    case transfer::WorkingFileClaim::OPEN_FAILED:
      // A failed open without an error number is reported as a general I/O error, so the text
      // never describes error 0.
      lastFailure = {FailureKind::Fatal, DescribeFileError(file.Error() != 0 ? file.Error() : EIO, path)};
      return false;
    case transfer::WorkingFileClaim::BUSY:
      lastFailure = {FailureKind::Fatal, "another download is writing " + path};
      return false;
    case transfer::WorkingFileClaim::KEEPS_CHANGING:
      break;
  }
  lastFailure = {FailureKind::Fatal, "another download keeps replacing " + path};
  return false;
}

CRelayTransfer::Attempt CRelayTransfer::MoveToTarget(transfer::CWorkingFileHandle& file,
                                                     std::int64_t size) {
  const std::optional<std::string> failure = MoveWorkingInto(file, files.Working(), files.Target(), size);
  if (!failure) return Attempt::Complete;
  return Fail(FailureKind::Fatal, *failure);
}

CRelayTransfer::Attempt CRelayTransfer::RunPlain(bool fresh) {
  transfer::CWorkingFileHandle file;
  // Claimed before the run, whose hooks rewrite the side files that belong to the working file.
  if (!Claim(file)) return Attempt::GaveUp;
  transfer::PlainRequest request;
  request.address = address;
  request.workingPath = PathText(files.Working());
  request.fd = file.Fd();
  request.userAgent = RELAY_USER_AGENT;
  request.http = settings.http;
  request.mayHandOver = mayHandOver;
  request.longPath = longPath;
  request.startFresh = fresh;
  request.checkpointBytes = CHECKPOINT_BYTES;
  transfer::CPlainTransfer plain(request, *this);
  const transfer::PlainResult& result = runner.Run(plain, stopRequested);
  // Stored ahead of the switch for every outcome: RunAttempts later reads httpStatus to tell a
  // refusal from an error.
  SetEndFacts(result.failure.httpStatus, static_cast<std::int32_t>(result.failure.curlCode));
  switch (result.outcome) {
    case transfer::PlainOutcome::COMPLETE:
      return MoveToTarget(file, result.remote.size);
    case transfer::PlainOutcome::STOPPED:
      return Attempt::Stopped;
    case transfer::PlainOutcome::HANDED_OVER:
      // What this connection wrote is the unbroken run the segmented one starts from.
      handOverRemote = result.remote;
      handOverPrefix = result.prefix;
      return Attempt::HandOver;
    case transfer::PlainOutcome::FAILED:
      break;
  }
  lastFailure = FailureOf(result.failure);
  return Attempt::GaveUp;
}

// Goes from the definite causes to the general one: file, changed content and missing client
// first, then a malformed answer, then curl's own code.
AttemptFailure CRelayTransfer::FailureOf(const transfer::PlainFailure& failure) const {
  using Kind = transfer::PlainFailure::Kind;
  switch (failure.kind) {
    case Kind::FILE:
      return {FailureKind::Fatal, DescribeFileError(failure.fileError != 0 ? failure.fileError : EIO,
                                                    PathText(files.Working()))};
    case Kind::CHANGED:
      return {FailureKind::Fatal, "the server's file changed during the download"};
    case Kind::NO_CLIENT:
      return {FailureKind::Fatal, "cannot start a transfer"};
    default:
      break;
  }
  // The server's answer broke its own framing: a response fault, not one of the network.
  if (!failure.answer.empty()) return {FailureKind::Transient, failure.answer};
  // Curl saw no error, yet the transfer failed, so the text gives the byte counts, such as 500 of
  // 2000.
  if (failure.curlCode == CURLE_OK) {
    return {FailureKind::Transient, "connection to " + PeerOf(address) + " ended after " +
                                        std::to_string(failure.received) + " of " +
                                        std::to_string(failure.total) + " bytes"};
  }
  return DescribeCurlFailure(failure.curlCode, failure.httpStatus, failure.statusPhrase, address);
}

std::optional<transfer::PlainResume> CRelayTransfer::ResumePoint() {
  ResumeState resumed;
  const std::int64_t from = files.ResumeOffset(address, resumed);
  // No usable bytes on disk: an empty result, not a resume from 0.
  if (from <= 0) return std::nullopt;
  return transfer::PlainResume{from, RemoteFileOf(resumed)};
}

void CRelayTransfer::OnAttempt(std::int64_t offset, std::int64_t total) {
  // -1 means not yet set. A run that begins at 1000 and retries at 5000 keeps 1000.
  if (firstOffset < 0) firstOffset = offset;
  std::lock_guard<std::mutex> lock(infoLock);
  ++attempt;
  resumedFrom = offset;
  received = offset;
  totalSize = total > 0 ? total : 0;
}

void CRelayTransfer::OnBegun(const transfer::PlainStart& start) {
  const std::int64_t total = start.total > 0 ? start.total : 0;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    received = start.offset;
    totalSize = total;
    httpStatus = static_cast<std::uint32_t>(start.status);
    status = RELAY_TASK_TRANSFERRING;
  }
  speedStarted = true;
  // Measuring starts at the resume offset, so bytes from an earlier run do not count as speed.
  speedMark = start.offset;
  speedTime = std::chrono::steady_clock::now();
  files.WriteDescriptor({address, start.headers->Validator(), total});
  files.WriteCommitted(start.offset);
  files.AppendRecord("start " + std::to_string(start.offset) + " " + address);
}

void CRelayTransfer::OnRetry(const transfer::PlainFailure& failure) {
  SetEndFacts(failure.httpStatus, static_cast<std::int32_t>(failure.curlCode));
  std::int64_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    // Copied under the lock so that the file write below happens without it.
    bytes = received;
  }
  // FailureOf serves for its text here; lastFailure stays untouched because the transfer is going
  // on.
  files.AppendRecord("retry " + std::to_string(bytes) + " " + FailureOf(failure).reason);
}

void CRelayTransfer::UpdateSpeed(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!speedStarted || (!force && now - speedTime < SPEED_WINDOW)) return;
  const double seconds = std::chrono::duration<double>(now - speedTime).count();
  std::lock_guard<std::mutex> lock(infoLock);
  if (seconds > 0) {
    const double rate = static_cast<double>(received - speedMark) / seconds;
    // Capped because converting a double beyond the range of the 32-bit type is undefined. 1000000
    // bytes in 0.5 seconds give 2000000.
    speed = rate > 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rate);
  }
  speedMark = received;
  speedTime = now;
}

void CRelayTransfer::Finish(Outcome outcome) {
  std::int64_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    bytes = received;
    speed = 0;
    // Published before the callback, so a query made from it sees the end status.
    status = outcome == Outcome::Complete  ? RELAY_TASK_COMPLETE
             : outcome == Outcome::Stopped ? RELAY_TASK_STOPPED
                                           : RELAY_TASK_FAILED;
    if (outcome == Outcome::Refused || outcome == Outcome::Error) failReason = lastFailure.reason;
  }
  LogEnd(outcome);
  if (outcome == Outcome::Complete) {
    files.RemoveAll();
    // Called with infoLock released, since PPQueryTask takes that lock in Snapshot.
    if (callback != nullptr) callback(RELAY_EVENT_COMPLETE, handle, context);
    return;
  }
  const char* word = outcome == Outcome::Stopped   ? "stop "
                     : outcome == Outcome::Refused ? "refused "
                                                   : "error ";
  // A run stopped with 4096 bytes received leaves the record "stop 4096".
  files.AppendRecord(word + std::to_string(bytes));
  // Without a byte there is nothing to resume from.
  if (transfer::RemoveEmptyWorkingFile(PathText(files.Working()))) files.RemoveAll();
  // A stop was asked for by the caller and is not reported as an event.
  if (outcome == Outcome::Stopped || callback == nullptr) return;
  callback(outcome == Outcome::Refused ? RELAY_EVENT_REFUSED : RELAY_EVENT_ERROR, handle, context);
}
