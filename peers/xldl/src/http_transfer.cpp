#include "http_transfer.h"

#include <cerrno>
#include <optional>

#include "fail_reason.h"
#include "rate_limiter.h"
#include "resume_point.h"
#include "segmented_task_transfer.h"
#include "side_file.h"
#include "task_working_file.h"
#include "transfer/open_refusal.h"
#include "transfer/plain_runner.h"
#include "transfer/plain_transfer.h"
#include "xldl/xl_records.h"

namespace xldl {

std::string WorkingPathOf(const std::string& savePath) { return savePath + ".td"; }
std::string SidePathOf(const std::string& savePath) { return savePath + ".td.cfg"; }

namespace {

// The task's side of its plain transfer: the single-connection side file, which names the
// remote file once its first answer has, and the shared download limit.
class CTaskPlainHooks final : public transfer::IPlainHooks {
 public:
  CTaskPlainHooks(const TransferRequest& request, ITransferObserver& observer, int fd)
      : request(request), observer(observer), fd(fd), sidePath(SidePathOf(request.savePath)) {}

  const std::atomic<bool>& StopFlag() const override { return observer.StopFlag(); }
  std::optional<transfer::PlainResume> ResumePoint() override {
    if (!request.resumeAllowed) return std::nullopt;
    std::int64_t size = 0;
    const std::optional<RemoteIdentity> identity = PrefixResumeOf(request.link, fd, sidePath, size);
    if (!identity || size <= 0) return std::nullopt;
    return transfer::PlainResume{size, {identity->size, identity->etag, identity->lastModified}};
  }
  void OnAttempt(std::int64_t, std::int64_t) override {}
  void OnDiscard() override { RemoveSideFile(sidePath); }
  void OnBegun(const transfer::PlainStart& start) override {
    if (start.fresh && request.resumeAllowed && start.total > 0) {
      const RemoteIdentity identity{request.link, start.total, start.headers->etag,
                                    start.headers->lastModified};
      if (identity.HasValidator()) WriteSideFile(sidePath, identity);  // without it: no resume later
    }
    observer.OnStarted(start.offset, start.total);
  }
  void OnProgress(std::int64_t position) override { observer.OnProgress(position); }
  void OnCheckpoint(std::int64_t) override {}
  void OnRetry(const transfer::PlainFailure&) override {}
  double LimitBytesPerSecond() const override { return DownloadLimiter().BytesPerSecond(); }
  std::chrono::steady_clock::time_point Pay(std::size_t bytes) override {
    DownloadLimiter().Pay(bytes, observer.StopFlag());
    return {};
  }

 private:
  const TransferRequest& request;
  ITransferObserver& observer;
  const int fd;
  const std::string sidePath;
};

TransferResult Failed(std::int32_t errorCode, std::string reason) {
  return {TransferOutcome::FAILED, errorCode, std::move(reason)};
}

// The SDK's code and text for a plain transfer that failed.
TransferResult FailureOf(const transfer::PlainFailure& failure, const std::string& workingPath,
                         int stallSeconds) {
  using Kind = transfer::PlainFailure::Kind;
  const std::string network = ConnectionReason(failure.curlCode, failure.address, failure.osError,
                                               failure.connected, failure.curlDetail, stallSeconds);
  switch (failure.kind) {
    case Kind::FILE:
      return Failed(XL_ERROR_FILE, FileReason(workingPath, failure.fileError != 0 ? failure.fileError : EIO));
    case Kind::BAD_LINK: return Failed(XL_ERROR_BAD_LINK, network);
    case Kind::TLS: return Failed(XL_ERROR_TLS, network);
    case Kind::HTTP_STATUS:
      return Failed(XL_ERROR_HTTP_STATUS, HttpStatusReason(failure.httpStatus, failure.statusPhrase));
    case Kind::CHANGED: return Failed(XL_ERROR_HTTP_STATUS, "the server's file changed during the download");
    case Kind::NO_CLIENT: return Failed(XL_ERROR_NETWORK, "cannot start the HTTP client");
    case Kind::NONE:
    case Kind::NETWORK: break;
  }
  if (failure.httpStatus >= 400) {
    return Failed(XL_ERROR_HTTP_STATUS, HttpStatusReason(failure.httpStatus, failure.statusPhrase));
  }
  return Failed(XL_ERROR_NETWORK, !failure.answer.empty() ? failure.answer : network);
}

// Nothing when the transfer was handed over to the segmented one; prefix then says what of
// the file it wrote.
std::optional<TransferResult> RunPlainTransfer(const TransferRequest& request,
                                               ITransferObserver& observer, bool mayHandOver,
                                               std::optional<PlainPrefix>& prefix) {
  const std::string workingPath = WorkingPathOf(request.savePath);
  transfer::CWorkingFileHandle file;
  if (std::optional<TransferResult> failure = ClaimWorkingFile(file, workingPath)) return *failure;
  transfer::PlainRequest plain;
  plain.address = request.address;
  plain.workingPath = workingPath;
  plain.fd = file.Fd();
  plain.userAgent = USER_AGENT;
  plain.caFile = CaFile();
  plain.http = CurrentHttpPolicy(request.retryLimit);
  plain.mayHandOver = mayHandOver && ConnectionsPerTask() > 1;
  CTaskPlainHooks hooks(request, observer, file.Fd());
  transfer::CPlainTransfer transfer(plain, hooks);
  transfer::CPlainRunner runner;
  const transfer::PlainResult& result = runner.Run(transfer, observer.StopFlag());
  switch (result.outcome) {
    case transfer::PlainOutcome::COMPLETE:
      return CompleteWorkingFile(file, request, result.remote.size);
    case transfer::PlainOutcome::STOPPED:
      return TransferResult{TransferOutcome::STOPPED, 0, {}};
    case transfer::PlainOutcome::HANDED_OVER:
      if (result.prefix > 0) {
        const RemoteIdentity remote{request.link, result.remote.size, result.remote.etag,
                                    result.remote.lastModified};
        prefix = PlainPrefix{remote, result.prefix};
      }
      return std::nullopt;  // the working file's lock ends here, before the segmented one's
    case transfer::PlainOutcome::FAILED:
      break;
  }
  return FailureOf(result.failure, workingPath, plain.http.stallSeconds);
}

}  // namespace

TransferResult RunTransfer(const TransferRequest& request, ITransferObserver& observer) {
  // What stands at the task's names and cannot be its file fails it before anything is read.
  if (const std::optional<transfer::RefusedName> refused = transfer::FirstRefusedName(
          {WorkingPathOf(request.savePath), SidePathOf(request.savePath)})) {
    return {TransferOutcome::FAILED, XL_ERROR_FILE, FileReason(refused->path, refused->error)};
  }
  std::optional<PlainPrefix> prefix;
  // Ranges recorded by a segmented run go on segmented; a fresh download that qualifies is
  // handed over, with its prefix, when it proves slow; a segmented transfer the server refuses
  // runs plain.
  if (HasSegmentJournal(request)) {
    if (std::optional<TransferResult> resumed = RunSegmentedTransfer(request, observer)) return *resumed;
    return *RunPlainTransfer(request, observer, false, prefix);
  }
  if (std::optional<TransferResult> plain = RunPlainTransfer(request, observer, true, prefix)) return *plain;
  if (std::optional<TransferResult> segmented = RunSegmentedTransfer(request, observer, prefix)) {
    return *segmented;
  }
  return *RunPlainTransfer(request, observer, false, prefix);
}

}  // namespace xldl
