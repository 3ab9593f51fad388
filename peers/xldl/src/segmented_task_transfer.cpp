#include "segmented_task_transfer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fail_reason.h"
#include "rate_limiter.h"
#include "resume_point.h"
#include "side_file.h"
#include "task_working_file.h"
#include "transfer/file_calls.h"
#include "transfer/range_journal.h"
#include "transfer/segmented_download.h"
#include "tuning.h"
#include "xldl/xl_records.h"

namespace xldl {

namespace {

namespace files = transfer::files;

constexpr const char* CONNECTIONS_VARIABLE = "NUVO_XLDL_CONNECTIONS";
constexpr const char* SPLIT_BELOW_VARIABLE = "NUVO_XLDL_SPLIT_BELOW_MBPS";
constexpr const char* CA_FILE_VARIABLE = "NUVO_XLDL_CA_FILE";

class CTaskSegmentObserver final : public transfer::ISegmentObserver {
 public:
  CTaskSegmentObserver(ITransferObserver& task, const TransferRequest& request, std::string sidePath)
      : task(task), request(request), sidePath(std::move(sidePath)) {}

  const std::atomic<bool>& StopFlag() const override { return task.StopFlag(); }
  void OnStarted(std::int64_t done, std::int64_t total) override { task.OnStarted(done, total); }
  void OnProgress(std::int64_t done) override { task.OnProgress(done); }
  void OnRecord(const transfer::RemoteFile& remote,
                const std::vector<transfer::ByteRange>& done) override {
    if (!request.resumeAllowed) return;
    // A kill loses what is in the page cache only with the machine, so no fsync per record.
    if (transfer::WriteRangeJournal(sidePath, {request.link, remote, done}, false)) {
      recorded = true;
    } else if (!recorded) {
      // The side file is still an older one (the single-connection transfer's prefix, or
      // claims this run no longer trusts); it must not stand beside bytes written at offsets.
      RemoveSideFile(sidePath);
    }
  }
  void Pay(std::size_t bytes, const std::atomic<bool>& stop) override {
    DownloadLimiter().Pay(bytes, stop);
  }
  double LimitBytesPerSecond() const override { return DownloadLimiter().BytesPerSecond(); }

 private:
  ITransferObserver& task;
  const TransferRequest& request;
  const std::string sidePath;
  bool recorded = false;  // a range record of this task is in place
};

TransferResult Failed(std::int32_t code, std::string reason) {
  return {TransferOutcome::FAILED, code, std::move(reason)};
}

// An error of 0 is reported as EIO, so the user never reads a failure explained by "success".
TransferResult FileFailed(const std::string& workingPath, int error) {
  return Failed(XL_ERROR_FILE, FileReason(workingPath, error != 0 ? error : EIO));
}

// What the working file holds from an earlier run: ranges recorded by this transfer, or the
// unbroken prefix the single-connection transfer leaves, as far as the file bears them out.
bool LoadResume(const TransferRequest& request, int fd, const std::string& sidePath,
                transfer::SegmentedRequest& segmented) {
  if (!request.resumeAllowed) return false;
  std::optional<SegmentStart> start = SegmentResumeOf(request.link, fd, sidePath);
  if (!start) return false;
  segmented.expected = start->remote;
  segmented.done = std::move(start->done);
  return true;
}

std::int32_t ErrorCodeOf(transfer::SegmentedError error) {
  switch (error) {
    case transfer::SegmentedError::HTTP_STATUS: return XL_ERROR_HTTP_STATUS;
    case transfer::SegmentedError::FILE: return XL_ERROR_FILE;
    case transfer::SegmentedError::BAD_LINK: return XL_ERROR_BAD_LINK;
    case transfer::SegmentedError::TLS: return XL_ERROR_TLS;
    case transfer::SegmentedError::NONE:
    case transfer::SegmentedError::NETWORK: break;
  }
  return XL_ERROR_NETWORK;
}

// The same texts the single-connection transfer gives, from what the failing connection saw.
std::string ReasonOf(const transfer::SegmentedResult& result, const std::string& workingPath) {
  const transfer::SegmentedFailure& failure = result.failure;
  if (result.error == transfer::SegmentedError::FILE) {
    return FileReason(workingPath, failure.fileError != 0 ? failure.fileError : EIO);
  }
  if (failure.httpStatus >= 400) return HttpStatusReason(failure.httpStatus, failure.statusPhrase);
  // The server's answer broke its framing; a short one keeps the text a short body always had.
  if (!failure.answer.empty() && !failure.answerEndedShort) return failure.answer;
  if (failure.address.empty()) return "cannot start the HTTP client";
  return ConnectionReason(static_cast<CURLcode>(failure.curlCode), failure.address, failure.osError,
                          failure.connected, failure.curlDetail, GetTuning().stallSeconds.load());
}

// The old identity goes before the old bytes, so a crash in between leaves nothing that pairs
// stale bytes with a record.
bool StartOver(int fd, const std::string& sidePath, transfer::SegmentedRequest& segmented) {
  RemoveSideFile(sidePath);
  segmented.expected.reset();
  segmented.done.clear();
  return files::Truncate(fd, 0);
}

}  // namespace

int ConnectionsPerTask() {
  if (const char* text = std::getenv(CONNECTIONS_VARIABLE); text != nullptr && *text != '\0') {
    int value = 0;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    if (result.ec == std::errc() && *result.ptr == '\0' && value >= 1) {
      return std::min(value, transfer::HttpPolicy{}.mostConnections);
    }
  }
  return GetTuning().connections.load();
}

namespace {

// Unlike the connection count, 0 is accepted here; negative or malformed text leaves the tuning
// value. Megabytes are decimal: 25 gives 25,000,000 bytes per second.
double SplitBelowBytesPerSecond() {
  int megabytes = GetTuning().splitBelowMBps.load();
  if (const char* text = std::getenv(SPLIT_BELOW_VARIABLE); text != nullptr && *text != '\0') {
    int value = 0;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    if (result.ec == std::errc() && *result.ptr == '\0' && value >= 0) megabytes = value;
  }
  return megabytes * 1e6;
}

}  // namespace

transfer::HttpPolicy CurrentHttpPolicy(int retryLimit) {
  const Tuning& tuning = GetTuning();
  transfer::HttpPolicy policy;
  policy.connectTimeoutSeconds = tuning.connectTimeoutSeconds.load();
  policy.stallSeconds = tuning.stallSeconds.load();
  policy.retryLimit = retryLimit;
  policy.backoffFirstMs = tuning.backoffFirstMs.load();
  policy.backoffMaxMs = tuning.backoffMaxMs.load();
  policy.splitBelowBytesPerSecond = SplitBelowBytesPerSecond();
  policy.splitAtOnceHandshake = std::chrono::microseconds(tuning.splitAtOnceHandshakeUs.load());
  return policy;
}

std::string CaFile() {
  const char* caFile = std::getenv(CA_FILE_VARIABLE);
  return caFile != nullptr ? caFile : "";
}

// Checks the link alone. LoadResume also asks for a size and a validator, so true here does not
// promise that the recorded bytes will be reused.
bool HasSegmentJournal(const TransferRequest& request) {
  transfer::RangeJournal journal;
  return request.resumeAllowed && ConnectionsPerTask() > 1 &&
         transfer::ReadRangeJournal(SidePathOf(request.savePath), journal) &&
         journal.link == request.link;
}

std::optional<TransferResult> RunSegmentedTransfer(const TransferRequest& request,
                                                   ITransferObserver& observer,
                                                   const std::optional<PlainPrefix>& prefix) {
  const int connections = std::max(ConnectionsPerTask(), 2);
  const std::string workingPath = WorkingPathOf(request.savePath);
  const std::string sidePath = SidePathOf(request.savePath);
  transfer::CWorkingFileHandle file;
  if (std::optional<TransferResult> failure = ClaimWorkingFile(file, workingPath)) return *failure;

  const Tuning& tuning = GetTuning();
  transfer::SegmentedRequest segmented;
  segmented.address = request.address;
  segmented.fd = file.Fd();
  segmented.http = CurrentHttpPolicy(request.retryLimit);
  segmented.connections = connections;
  // Behind a limit per connection, more connections than aria2's sixteen go faster.
  segmented.mostConnections = std::min(2 * connections, segmented.http.mostConnections);
  segmented.userAgent = USER_AGENT;
  segmented.caFile = CaFile();
  segmented.timing.growthSettle = std::chrono::milliseconds(tuning.growthSettleMs.load());
  segmented.timing.growthWindow = std::chrono::milliseconds(tuning.growthWindowMs.load());
  if (prefix) {
    segmented.expected =
        transfer::RemoteFile{prefix->remote.size, prefix->remote.etag, prefix->remote.lastModified};
    segmented.done = {{0, prefix->size}};
  } else if (!LoadResume(request, file.Fd(), sidePath, segmented) &&
             !StartOver(file.Fd(), sidePath, segmented)) {
    return FileFailed(workingPath, errno);
  }

  CTaskSegmentObserver segmentObserver(observer, request, sidePath);
  for (int freshStarts = 0;;) {
    const transfer::SegmentedResult result = transfer::RunSegmentedDownload(segmented, segmentObserver);
    switch (result.outcome) {
      case transfer::SegmentedOutcome::COMPLETE:
        return CompleteWorkingFile(file, request, result.remote.size);
      case transfer::SegmentedOutcome::STOPPED:
        return TransferResult{TransferOutcome::STOPPED, 0, {}};
      case transfer::SegmentedOutcome::NO_RANGES:
        // Bytes at scattered offsets must not pass for the plain transfer's unbroken prefix.
        if (!StartOver(file.Fd(), sidePath, segmented)) return FileFailed(workingPath, errno);
        return std::nullopt;  // the working file's lock ends here, before the plain transfer's
      case transfer::SegmentedOutcome::CHANGED:
        if (++freshStarts > segmented.http.mostFreshStarts) {
          return Failed(XL_ERROR_HTTP_STATUS, "the server's file changed during the download");
        }
        if (!StartOver(file.Fd(), sidePath, segmented)) return FileFailed(workingPath, errno);
        continue;
      case transfer::SegmentedOutcome::FAILED:
        return Failed(ErrorCodeOf(result.error), ReasonOf(result, workingPath));
    }
  }
}

}  // namespace xldl
