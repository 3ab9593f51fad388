/*
 * Runs one plain transfer in steps that must keep their order: Prepare claims the working file and
 * builds the hooks and the transfer, the caller drives that transfer to its end, and Conclude
 * turns its result into the SDK's. In between, the transfer calls back through CTaskPlainHooks for
 * the resume point, the side file, progress and the rate limit. The request and the observer are
 * held by reference throughout, so they must outlive the run.
 */
#include "task_plain_run.h"

#include <cerrno>

#include "fail_reason.h"
#include "rate_limiter.h"
#include "resume_point.h"
#include "side_file.h"
#include "task_working_file.h"
#include "xldl/xl_records.h"

namespace xldl {

class CTaskPlainHooks final : public transfer::IPlainHooks {
 public:
  CTaskPlainHooks(const TransferRequest& request, ITransferObserver& observer, int fd, bool onLoop)
      : request(request), observer(observer), fd(fd), sidePath(SidePathOf(request.savePath)),
        onLoop(onLoop) {}

  const std::atomic<bool>& StopFlag() const override { return observer.StopFlag(); }
  std::optional<transfer::PlainResume> ResumePoint() override {
    if (!request.resumeAllowed) return std::nullopt;
    std::int64_t size = 0;
    const std::optional<RemoteIdentity> identity = PrefixResumeOf(request.link, fd, sidePath, size);
    // Without a known remote file or any bytes to keep, there is nothing to continue from.
    if (!identity || size <= 0) return std::nullopt;
    return transfer::PlainResume{size, {identity->size, identity->etag, identity->lastModified}};
  }
  void OnAttempt(std::int64_t, std::int64_t) override {}
  // The side file vouches for the bytes in the working file, so it goes when they do.
  void OnDiscard() override { RemoveSideFile(sidePath); }
  void OnBegun(const transfer::PlainStart& start) override {
    // Only a fresh start records the identity; a resumed one relies on the side file it was
    // resumed from. A total that is not above 0 is not recorded, as it could not describe the
    // whole file.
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
    // On a loop the bytes are only charged, and the returned time tells how long to pause. On a
    // thread of its own the wait happens inside Pay, which gets the stop flag, and the empty time
    // point then asks for no further pause.
    if (onLoop) return DownloadLimiter().Charge(bytes);
    DownloadLimiter().Pay(bytes, observer.StopFlag());
    return {};
  }

 private:
  const TransferRequest& request;
  ITransferObserver& observer;
  // Borrowed from the run's working file handle, which stays its owner.
  const int fd;
  const std::string sidePath;
  const bool onLoop;
};

namespace {

TransferResult Failed(std::int32_t errorCode, std::string reason) {
  return {TransferOutcome::FAILED, errorCode, std::move(reason)};
}

// The SDK's code and text for a plain transfer that failed.
TransferResult FailureOf(const transfer::PlainFailure& failure, const std::string& workingPath,
                         int stallSeconds) {
  using Kind = transfer::PlainFailure::Kind;
  // Built before the switch because several kinds share this text.
  const std::string network = ConnectionReason(failure.curlCode, failure.address, failure.osError,
                                               failure.connected, failure.curlDetail, stallSeconds);
  switch (failure.kind) {
    case Kind::FILE:
      // A file failure without an error code is reported as EIO, so the text does not describe
      // error 0.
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
  // A failure of kind NETWORK or NONE may still carry a status: 503 is reported as an HTTP status
  // error, while 206 goes on to the network error below.
  if (failure.httpStatus >= 400) {
    return Failed(XL_ERROR_HTTP_STATUS, HttpStatusReason(failure.httpStatus, failure.statusPhrase));
  }
  return Failed(XL_ERROR_NETWORK, !failure.answer.empty() ? failure.answer : network);
}

}  // namespace

CTaskPlainRun::CTaskPlainRun(const TransferRequest& request, ITransferObserver& observer,
                             bool mayHandOver, bool onLoop)
    : request(request), observer(observer), workingPath(WorkingPathOf(request.savePath)),
      mayHandOver(mayHandOver), onLoop(onLoop) {}

// Defined here because deleting the hooks through their unique_ptr needs the complete type, which
// the header only declares.
CTaskPlainRun::~CTaskPlainRun() = default;

std::optional<TransferResult> CTaskPlainRun::Prepare() {
  // The claim comes first, since the request and the hooks below both take the descriptor it
  // opens.
  if (std::optional<TransferResult> failure = ClaimWorkingFile(file, workingPath)) return failure;
  transfer::PlainRequest plain;
  plain.address = request.address;
  plain.workingPath = workingPath;
  plain.fd = file.Fd();
  plain.userAgent = USER_AGENT;
  plain.caFile = CaFile();
  plain.http = CurrentHttpPolicy(request.retryLimit);
  // With a single connection per task there is no segmented transfer to hand over to, so the plain
  // one keeps going to the end.
  plain.mayHandOver = mayHandOver && ConnectionsPerTask() > 1;
  // Kept for the failure text that Conclude may have to build.
  stallSeconds = plain.http.stallSeconds;
  // The hooks must exist before the transfer that refers to them; the member order also destroys
  // them after it.
  hooks = std::make_unique<CTaskPlainHooks>(request, observer, file.Fd(), onLoop);
  transfer = std::make_unique<transfer::CPlainTransfer>(plain, *hooks);
  return std::nullopt;
}

std::optional<TransferResult> CTaskPlainRun::Conclude(std::optional<PlainPrefix>& prefix) {
  const transfer::PlainResult& result = transfer->Result();
  switch (result.outcome) {
    case transfer::PlainOutcome::COMPLETE:
      return CompleteWorkingFile(file, request, result.remote.size);
    case transfer::PlainOutcome::STOPPED:
      return TransferResult{TransferOutcome::STOPPED, 0, {}};
    case transfer::PlainOutcome::HANDED_OVER:
      // With no bytes written the prefix is left as the caller passed it.
      if (result.prefix > 0) {
        const RemoteIdentity remote{request.link, result.remote.size, result.remote.etag,
                                    result.remote.lastModified};
        prefix = PlainPrefix{remote, result.prefix};
      }
      file.Close();  // the working file's lock ends here, before the segmented one's
      return std::nullopt;
    case transfer::PlainOutcome::FAILED:
      break;
  }
  return FailureOf(result.failure, workingPath, stallSeconds);
}

}  // namespace xldl
