#include "http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "fail_reason.h"
#include "rate_limiter.h"
#include "resume_point.h"
#include "segmented_task_transfer.h"
#include "side_file.h"
#include "task_working_file.h"
#include "transfer/curl_outcome.h"
#include "transfer/curl_setup.h"
#include "transfer/file_calls.h"
#include "transfer/hand_over.h"
#include "transfer/offset_writer.h"
#include "transfer/open_refusal.h"
#include "transfer/response_gate.h"
#include "transfer/response_headers.h"
#include "tuning.h"
#include "xldl/working_file.h"
#include "xldl/xl_records.h"

namespace xldl {

namespace files = transfer::files;

std::string WorkingPathOf(const std::string& savePath) {
  return savePath + std::string(XLDL_WORKING_FILE_SUFFIX);
}
std::string SidePathOf(const std::string& savePath) { return WorkingPathOf(savePath) + ".cfg"; }

namespace {

constexpr const char* CA_FILE_VARIABLE = "NUVO_XLDL_CA_FILE";
// The plain connection keeps the buffer and hold it was measured with, twice a range
// connection's: it alone carries the whole rate.
constexpr std::size_t PLAIN_BUFFER = 256 * 1024;
constexpr std::chrono::milliseconds PLAIN_HOLD{20};

// MORE: the answer held all of its range, which ended before the file: the next one goes on.
enum class Attempt {
  COMPLETE, STOPPED, START_OVER, TRANSIENT, MORE, HTTP_ERROR, BAD_LINK, FILE_ERROR, TLS_ERROR, HAND_OVER
};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CHttpTransfer {
 public:
  CHttpTransfer(const TransferRequest& request, ITransferObserver& observer, bool mayHandOver)
      : request(request), observer(observer), stop(observer.StopFlag()),
        workingPath(WorkingPathOf(request.savePath)), sidePath(SidePathOf(request.savePath)),
        policy(CurrentHttpPolicy(request.retryLimit)), mayHandOver(mayHandOver) {}

  TransferResult Run();
  // A fresh download the segmented transfer takes over, with the prefix on disk (if any) and
  // the side file naming the remote file.
  bool HandedOver() const { return handedOver; }
  // What is on disk when it handed over midway.
  std::optional<PlainPrefix> HandedOverPrefix() const { return prefix; }

 private:
  // What the working file's bytes may continue, or nothing for a fresh start.
  std::optional<RemoteIdentity> ResumePoint(std::int64_t& offset);
  Attempt Try(std::int64_t offset, const std::optional<RemoteIdentity>& expected);
  void SetOptions(std::int64_t offset, const std::optional<RemoteIdentity>& expected,
                  curl_slist*& headers);
  // The response's first body byte (or its end, for an empty body) decides where bytes go.
  bool Begin();
  bool StartFresh(std::int64_t total);
  Attempt Classify(CURLcode code);
  // Why the attempt just made failed, for a network failure.
  std::string NetworkReason(CURLcode code);
  // "host:port" of the address asked last.
  std::string Peer();
  TransferResult Failed(std::int32_t errorCode, std::string reason);
  TransferResult FileFailed(int error) {
    return Failed(XL_ERROR_FILE, FileReason(workingPath, error != 0 ? error : EIO));
  }
  TransferResult Finish();
  bool WaitBackoff(int failures);

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  const TransferRequest& request;
  ITransferObserver& observer;
  const std::atomic<bool>& stop;
  const std::string workingPath;
  const std::string sidePath;
  const transfer::HttpPolicy policy;

  std::unique_ptr<CURL, CurlDeleter> curl;
  transfer::CWorkingFileHandle file;
  std::unique_ptr<transfer::COffsetWriter> writer;

  // The attempt under way.
  std::int64_t requestedOffset = 0;
  const RemoteIdentity* expectedIdentity = nullptr;
  transfer::ResponseHeaders headers;
  // Which bytes of a 206 may be written: only its range, however long its body.
  transfer::CResponseGate gate;
  // The last answer broke its own framing: its connection is not to be used again.
  bool freshNext = false;
  bool begun = false;
  std::optional<Attempt> abortReason;
  std::int64_t position = 0;
  std::int64_t total = -1;
  long lastStatus = 0;
  const bool mayHandOver;
  bool handedOver = false;
  // A fresh download that may go segmented once it has shown its rate.
  transfer::CHandOver handOver;
  std::optional<PlainPrefix> prefix;
  int fileError = 0;          // errno of the failed file operation behind a FILE_ERROR
  std::string attemptReason;  // why the last attempt failed, when it did
  char curlError[CURL_ERROR_SIZE] = {};
};

TransferResult CHttpTransfer::Failed(std::int32_t errorCode, std::string reason) {
  return {TransferOutcome::FAILED, errorCode, std::move(reason)};
}

TransferResult CHttpTransfer::Run() {
  if (std::optional<TransferResult> failure = ClaimWorkingFile(file, workingPath)) return *failure;
  writer = std::make_unique<transfer::COffsetWriter>(file.Fd(), PLAIN_BUFFER, PLAIN_HOLD);
  curl.reset(curl_easy_init());
  if (!curl) return Failed(XL_ERROR_NETWORK, "cannot start the HTTP client");

  int failuresInRow = 0;
  int freshStarts = 0;
  for (;;) {
    if (stop.load()) return {TransferOutcome::STOPPED, 0, {}};
    std::int64_t offset = 0;
    const std::optional<RemoteIdentity> expected = ResumePoint(offset);
    const Attempt attempt = Try(offset, expected);
    const bool madeProgress = begun && position > offset;
    switch (attempt) {
      case Attempt::COMPLETE: return Finish();
      case Attempt::STOPPED: return {TransferOutcome::STOPPED, 0, {}};
      case Attempt::FILE_ERROR: return FileFailed(fileError);
      case Attempt::BAD_LINK: return Failed(XL_ERROR_BAD_LINK, attemptReason);
      case Attempt::TLS_ERROR: return Failed(XL_ERROR_TLS, attemptReason);
      case Attempt::HTTP_ERROR: return Failed(XL_ERROR_HTTP_STATUS, attemptReason);
      case Attempt::MORE:
        failuresInRow = 0;
        continue;
      case Attempt::HAND_OVER:
        handedOver = true;
        return {TransferOutcome::STOPPED, 0, {}};
      case Attempt::START_OVER:
        if (++freshStarts > policy.mostFreshStarts) {
          return Failed(XL_ERROR_HTTP_STATUS, "the server's file changed during the download");
        }
        RemoveSideFile(sidePath);
        if (!files::Truncate(file.Fd(), 0)) return FileFailed(errno);
        continue;
      case Attempt::TRANSIENT:
        if (madeProgress) failuresInRow = 0;
        if (++failuresInRow > policy.retryLimit) {
          return Failed(lastStatus >= 400 ? XL_ERROR_HTTP_STATUS : XL_ERROR_NETWORK, attemptReason);
        }
        if (!WaitBackoff(failuresInRow)) return {TransferOutcome::STOPPED, 0, {}};
        continue;
    }
  }
}

std::optional<RemoteIdentity> CHttpTransfer::ResumePoint(std::int64_t& offset) {
  offset = 0;
  if (!request.resumeAllowed) return std::nullopt;
  std::int64_t size = 0;
  std::optional<RemoteIdentity> identity = PrefixResumeOf(request.link, file.Fd(), sidePath, size);
  if (!identity || size <= 0) return std::nullopt;
  offset = size;
  // A complete working file still asks for its last byte, so that the server confirms the
  // remote file is the same one before the file is taken as finished.
  if (offset == identity->size) {
    offset -= 1;
    if (offset == 0 || !files::Truncate(file.Fd(), offset)) {
      offset = 0;
      return std::nullopt;
    }
  }
  return identity;
}

void CHttpTransfer::SetOptions(std::int64_t offset, const std::optional<RemoteIdentity>& expected,
                               curl_slist*& list) {
  CURL* handle = curl.get();
  curl_easy_reset(handle);  // keeps the connection cache
  transfer::CurlRequest setup;
  setup.address = request.address;
  setup.userAgent = "xldl/1.0";
  if (const char* caFile = std::getenv(CA_FILE_VARIABLE); caFile != nullptr) setup.caFile = caFile;
  setup.limitBytesPerSecond = DownloadLimiter().BytesPerSecond();
  setup.freshConnection = freshNext;
  freshNext = false;
  setup.errorBuffer = curlError;
  transfer::SetUpRequest(handle, policy, setup);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CHttpTransfer::OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CHttpTransfer::OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CHttpTransfer::OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  if (offset > 0 && expected) {
    const std::string range = std::to_string(offset) + "-";
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());  // curl copies the string
    // A server that knows the file changed answers with the whole new file.
    const std::string& validator = !expected->etag.empty() ? expected->etag : expected->lastModified;
    list = curl_slist_append(list, ("If-Range: " + validator).c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
  }
}

Attempt CHttpTransfer::Try(std::int64_t offset, const std::optional<RemoteIdentity>& expected) {
  requestedOffset = offset;
  expectedIdentity = expected ? &*expected : nullptr;
  headers = transfer::ResponseHeaders{};
  gate = transfer::CResponseGate(offset);
  begun = false;
  abortReason.reset();
  position = offset;
  total = -1;
  lastStatus = 0;
  fileError = 0;
  attemptReason.clear();
  curl_slist* rawList = nullptr;
  SetOptions(offset, expected, rawList);
  std::unique_ptr<curl_slist, HeaderListDeleter> list(rawList);
  const CURLcode code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &lastStatus);
  if (code == CURLE_OK && !begun) {
    begun = true;
    Begin();
  }
  // Whatever happened, the bytes received so far go to the file before anything else.
  const bool flushed = writer->Flush();
  observer.OnProgress(position);
  if (!flushed) {
    fileError = writer->Error();
    return Attempt::FILE_ERROR;
  }
  freshNext = (gate.Fault() != transfer::ResponseFault::NONE &&
               gate.Fault() != transfer::ResponseFault::NOT_PARTIAL) ||
              transfer::IsNotHttpAnswer(curl.get(), code);
  if (abortReason) return *abortReason;
  // Cut where its range ended: what came past it was dropped, and so is the connection.
  if (gate.Fault() == transfer::ResponseFault::OVERRUN) return position == total ? Attempt::COMPLETE : Attempt::MORE;
  if (transfer::IsNotHttpAnswer(curl.get(), code)) {
    attemptReason = transfer::NotHttpAnswerReason(curl.get(), request.address);
    return Attempt::TRANSIENT;
  }
  const Attempt attempt = Classify(code);
  // All of a range that ended before the file: no fault (a short one keeps its usual text).
  if (attempt == Attempt::TRANSIENT && code == CURLE_OK && gate.IsOpen() &&
      gate.Close() != transfer::ResponseFault::SHORT) {
    return Attempt::MORE;
  }
  if (attempt == Attempt::HTTP_ERROR || (attempt == Attempt::TRANSIENT && lastStatus >= 400)) {
    attemptReason = HttpStatusReason(lastStatus, headers.statusPhrase);
  } else if (attempt == Attempt::TRANSIENT || attempt == Attempt::TLS_ERROR ||
             attempt == Attempt::BAD_LINK) {
    attemptReason = NetworkReason(code);
  }
  return attempt;
}

std::string CHttpTransfer::Peer() {
  const char* asked = nullptr;
  curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &asked);
  return transfer::PeerOfAddress(asked != nullptr ? asked : request.address);
}

std::string CHttpTransfer::NetworkReason(CURLcode code) {
  ConnectionFacts facts;
  // The address asked last, which after a redirect is not the one the task was given.
  const char* asked = nullptr;
  curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &asked);
  SetHostOf(asked != nullptr ? asked : request.address, facts);
  curl_easy_getinfo(curl.get(), CURLINFO_OS_ERRNO, &facts.osError);
  curl_off_t connectTime = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_CONNECT_TIME_T, &connectTime);
  facts.connected = connectTime > 0 || begun;
  facts.stallSeconds = policy.stallSeconds;
  facts.curlDetail = curlError;
  return CurlReason(code, facts);
}

Attempt CHttpTransfer::Classify(CURLcode code) {
  switch (transfer::ClassifyCurlResult(code, lastStatus)) {
    case transfer::CurlOutcome::DONE:
      // A response that ended short of its announced size is continued, not taken as done.
      return total >= 0 && position != total ? Attempt::TRANSIENT : Attempt::COMPLETE;
    case transfer::CurlOutcome::STOPPED: return Attempt::STOPPED;
    case transfer::CurlOutcome::TRANSIENT: return Attempt::TRANSIENT;
    case transfer::CurlOutcome::RANGE_REFUSED: return Attempt::START_OVER;
    case transfer::CurlOutcome::HTTP_ERROR: return Attempt::HTTP_ERROR;
    case transfer::CurlOutcome::FILE_ERROR: return Attempt::FILE_ERROR;
    case transfer::CurlOutcome::BAD_LINK: return Attempt::BAD_LINK;
    case transfer::CurlOutcome::TLS_ERROR: return Attempt::TLS_ERROR;
  }
  return Attempt::TRANSIENT;
}

bool CHttpTransfer::StartFresh(std::int64_t announced) {
  // The old identity goes before the old bytes, so a crash in between leaves nothing that
  // pairs stale bytes with a new identity.
  RemoveSideFile(sidePath);
  if (!files::Truncate(file.Fd(), 0)) return false;
  position = 0;
  total = announced;
  if (request.resumeAllowed && announced > 0) {
    RemoteIdentity identity{request.link, announced, headers.etag, headers.lastModified};
    if (identity.HasValidator()) WriteSideFile(sidePath, identity);  // without it: no resume later
  }
  return true;
}

bool CHttpTransfer::Begin() {
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 206) {
    std::int64_t whole = 0;
    const bool sameFile =
        expectedIdentity != nullptr && expectedIdentity->size > 0 && expectedIdentity->HasValidator() &&
        transfer::PartContinues(headers, requestedOffset, expectedIdentity->size,
                                !expectedIdentity->etag.empty() ? expectedIdentity->etag
                                                                : expectedIdentity->lastModified,
                                whole);
    if (!sameFile) {
      abortReason = Attempt::START_OVER;
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!gate.Open(status, headers.contentRange, static_cast<std::int64_t>(length))) {
      // A Content-Length against the Content-Range: neither says where the bytes go.
      attemptReason = transfer::DescribeResponseFault(gate, Peer());
      abortReason = Attempt::TRANSIENT;
      return false;
    }
    position = requestedOffset;
    total = whole;
  } else {
    // The whole file: the server ignored the range, or the file changed, or none was asked.
    curl_off_t length = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!StartFresh(length >= 0 ? static_cast<std::int64_t>(length) : -1)) {
      fileError = errno;
      abortReason = Attempt::FILE_ERROR;
      return false;
    }
    if (mayHandOver && ConnectionsPerTask() > 1 && transfer::WantsSegments(policy, status, total, headers) &&
        handOver.Begin(policy, curl.get(), 0, DownloadLimiter().BytesPerSecond())) {
      abortReason = Attempt::HAND_OVER;
      return false;
    }
  }
  writer->Restart(position);
  observer.OnStarted(position, total);
  return true;
}

TransferResult CHttpTransfer::Finish() {
  writer.reset();
  if (total < 0) total = position;
  return CompleteWorkingFile(file, request, total);
}

bool CHttpTransfer::WaitBackoff(int failures) {
  return policy.WaitBackoff(failures, [this] { return stop.load(); });
}

size_t CHttpTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  static_cast<CHttpTransfer*>(self)->headers.Take(std::string_view(data, size * count));
  return size * count;
}

size_t CHttpTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<CHttpTransfer*>(self);
  const size_t bytes = size * count;
  if (!transfer.begun) {
    transfer.begun = true;
    if (!transfer.Begin()) return 0;
  }
  if (transfer.stop.load(std::memory_order_relaxed)) {
    transfer.abortReason = Attempt::STOPPED;
    return 0;
  }
  // A range's bytes end with it; the answer is cut there, and its connection closed.
  const std::size_t admitted =
      transfer.gate.IsOpen() ? static_cast<std::size_t>(transfer.gate.Admit(static_cast<std::int64_t>(bytes)))
                             : bytes;
  if (admitted < bytes) {
    if (admitted > 0 && !transfer.writer->Append(data, admitted)) {
      transfer.fileError = transfer.writer->Error();
      transfer.abortReason = Attempt::FILE_ERROR;
      return 0;
    }
    transfer.position += static_cast<std::int64_t>(admitted);
    transfer.observer.OnProgress(transfer.position);
    return 0;
  }
  if (transfer.total >= 0 && transfer.position + static_cast<std::int64_t>(bytes) > transfer.total) {
    transfer.abortReason = Attempt::START_OVER;  // more than announced: the bytes cannot be trusted
    return 0;
  }
  if (!transfer.writer->Append(data, bytes)) {
    transfer.fileError = transfer.writer->Error();
    transfer.abortReason = Attempt::FILE_ERROR;
    return 0;
  }
  transfer.position += static_cast<std::int64_t>(bytes);
  transfer.observer.OnProgress(transfer.position);
  if (transfer.handOver.Measuring() &&
      transfer.handOver.Due(transfer.position, transfer.total, DownloadLimiter().BytesPerSecond())) {
    // Try flushes what was appended before the run ends.
    transfer.prefix = PlainPrefix{{transfer.request.link, transfer.total, transfer.headers.etag,
                                   transfer.headers.lastModified},
                                  transfer.position};
    transfer.abortReason = Attempt::HAND_OVER;
    return 0;
  }
  DownloadLimiter().Pay(bytes, transfer.stop);
  return bytes;
}

int CHttpTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CHttpTransfer*>(self)->stop.load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

namespace {
// Nothing when the transfer was handed over to the segmented one; prefix then says what of
// the file it wrote.
std::optional<TransferResult> RunPlainTransfer(const TransferRequest& request,
                                               ITransferObserver& observer, bool mayHandOver,
                                               std::optional<PlainPrefix>& prefix) {
  CHttpTransfer transfer(request, observer, mayHandOver);
  const TransferResult result = transfer.Run();
  prefix = transfer.HandedOverPrefix();
  if (transfer.HandedOver()) return std::nullopt;
  return result;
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
