// The segmented path of a transfer: when one connection hands over, and how the segmented run's
// outcome continues the transfer.
#include <cerrno>

#include "path_text.h"
#include "relay_transfer.h"
#include "transfer/working_file_handle.h"

namespace {

// The order of the tests matters: a file error is Fatal whatever the server said, and a malformed
// answer is told by its own text before curl's code is looked at.
AttemptFailure SegmentFailure(const transfer::SegmentedResult& result,
                              const std::string& workingPath, const std::string& address) {
  const transfer::SegmentedFailure& failure = result.failure;
  if (result.error == transfer::SegmentedError::FILE) {
    return {FailureKind::Fatal,
            DescribeFileError(failure.fileError != 0 ? failure.fileError : EIO, workingPath)};
  }
  // The server's answer broke its own framing: a response fault, not one of the network.
  if (!failure.answer.empty()) return {FailureKind::Transient, failure.answer};
  // Threads or memory that could not be had: curl was never asked.
  if (failure.curlCode == 0 && failure.httpStatus == 0) {
    // Both codes are 0, so a curl description would have nothing to describe.
    return {FailureKind::Fatal, "cannot start a transfer"};
  }
  const auto code = static_cast<CURLcode>(failure.curlCode);
  return DescribeCurlFailure(code, failure.httpStatus, failure.statusPhrase, address);
}

}  // namespace

transfer::SegmentedRequest CRelayTransfer::SegmentedRequestFor(
    const transfer::RemoteFile& remote, std::vector<transfer::ByteRange> done, int fd) const {
  transfer::SegmentedRequest request;
  request.address = address;
  request.fd = fd;
  request.connections = settings.http.connections;
  request.expected = remote;
  request.done = std::move(done);
  request.userAgent = RELAY_USER_AGENT;
  request.http = settings.http;
  request.timing.recordInterval = settings.recordInterval;
  request.minPiece = settings.minPiece;
  return request;
}

CRelayTransfer::Attempt CRelayTransfer::RunSegmented(const transfer::RemoteFile& remote,
                                                     std::vector<transfer::ByteRange> done) {
  transfer::CWorkingFileHandle file;
  // Claim has already filled lastFailure, which RunAttempts reads after GaveUp.
  if (!Claim(file)) return Attempt::GaveUp;
  // Computed while done is still whole; the vector is moved into the request further down.
  const std::int64_t covered =
      transfer::CoveredBytes(transfer::NormalizeRanges(done, remote.size));
  {
    std::lock_guard<std::mutex> lock(infoLock);
    ++attempt;
    resumedFrom = covered;
    // Progress goes on from what is already on disk: after a hand-over at 3000000 bytes the count
    // starts there and not at 0.
    received = covered;
    totalSize = remote.size;
  }
  if (firstOffset < 0) firstOffset = covered;
  speedStarted = true;
  // The speed base matches that count, so the first measurement covers new bytes alone.
  speedMark = covered;
  speedTime = std::chrono::steady_clock::now();
  // Reset for each segmented run, since a record from an earlier one does not describe this one.
  segmentsRecorded = false;
  files.AppendRecord("segments " + std::to_string(covered) + " " + address);
  const transfer::SegmentedResult result = transfer::RunSegmentedDownload(
      SegmentedRequestFor(remote, std::move(done), file.Fd()), *this);
  // The file handle is still in scope here, so the working file stays claimed while it is moved to
  // the target.
  return ConcludeSegmented(result, file);
}

CRelayTransfer::Attempt CRelayTransfer::ConcludeSegmented(const transfer::SegmentedResult& result,
                                                          transfer::CWorkingFileHandle& file) {
  {
    // Stored before the outcome is judged, as RunAttempts decides between Refused and Error by
    // httpStatus.
    std::lock_guard<std::mutex> lock(infoLock);
    httpStatus = static_cast<std::uint32_t>(result.failure.httpStatus);
    lastError = result.failure.curlCode;
  }
  switch (result.outcome) {
    case transfer::SegmentedOutcome::COMPLETE:
      return MoveToTarget(file, result.remote.size);
    case transfer::SegmentedOutcome::STOPPED:
      return Attempt::Stopped;
    case transfer::SegmentedOutcome::NO_RANGES:
      files.AppendRecord("no ranges");
      // RunAttempts answers this with one connection from byte 0 and no further hand-over.
      return Attempt::Plain;
    case transfer::SegmentedOutcome::CHANGED:
      files.AppendRecord("changed");
      // Counts against mostFreshStarts in RunAttempts, so a file that keeps changing cannot
      // restart the download forever.
      return Attempt::StartOver;
    case transfer::SegmentedOutcome::FAILED:
      break;
  }
  lastFailure = SegmentFailure(result, PathText(files.Working()), address);
  return Attempt::GaveUp;
}

void CRelayTransfer::OnStarted(std::int64_t done, std::int64_t total) {
  std::lock_guard<std::mutex> lock(infoLock);
  received = done;
  totalSize = total;
  // Until this call a task resumed straight into segments still shows as connecting.
  status = RELAY_TASK_TRANSFERRING;
}

void CRelayTransfer::OnProgress(std::int64_t done) {
  {
    // The inner block releases infoLock before UpdateSpeed, which takes it again; std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(infoLock);
    received = done;
  }
  UpdateSpeed(false);
}

// Replaces the plain run's single count in ".mem" with the list of finished ranges, because
// segments leave gaps that one count cannot express.
void CRelayTransfer::OnRecord(const transfer::RemoteFile& remote,
                              const std::vector<transfer::ByteRange>& done) {
  if (files.WriteRanges(transfer::NormalizeRanges(done, remote.size))) {
    // From here on ".mem" belongs to this run, so a later write that fails removes nothing.
    segmentsRecorded = true;
  } else if (!segmentsRecorded) {
    // ".mem" still says what an earlier run claimed; it must not stand beside bytes written at
    // offsets.
    files.RemoveCommitted();
  }
}
