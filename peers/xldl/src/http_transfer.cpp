#include "http_transfer.h"

#include <cerrno>
#include <optional>

#include "fail_reason.h"
#include "segmented_task_transfer.h"
#include "task_plain_run.h"
#include "transfer/open_refusal.h"
#include "transfer/plain_runner.h"
#include "xldl/working_file.h"
#include "xldl/xl_records.h"

namespace xldl {

std::string WorkingPathOf(const std::string& savePath) {
  return savePath + std::string(XLDL_WORKING_FILE_SUFFIX);
}
std::string SidePathOf(const std::string& savePath) { return WorkingPathOf(savePath) + ".cfg"; }

namespace {

// Nothing when the transfer was handed over to the segmented one; prefix then says what of
// the file it wrote.
std::optional<TransferResult> RunPlainTransfer(const TransferRequest& request,
                                               ITransferObserver& observer, bool mayHandOver,
                                               std::optional<PlainPrefix>& prefix) {
  CTaskPlainRun run(request, observer, mayHandOver);
  if (std::optional<TransferResult> failure = run.Prepare()) return failure;
  transfer::CPlainRunner runner;
  runner.Run(run.Transfer(), observer.StopFlag());
  return run.Conclude(prefix);
}

}  // namespace

std::optional<TransferResult> RefusedNames(const TransferRequest& request) {
  if (const std::optional<transfer::RefusedName> refused = transfer::FirstRefusedName(
          {WorkingPathOf(request.savePath), SidePathOf(request.savePath)})) {
    return TransferResult{TransferOutcome::FAILED, XL_ERROR_FILE, FileReason(refused->path, refused->error)};
  }
  return std::nullopt;
}

TransferResult RunTransfer(const TransferRequest& request, ITransferObserver& observer) {
  if (std::optional<TransferResult> refused = RefusedNames(request)) return *refused;
  std::optional<PlainPrefix> prefix;
  // Ranges recorded by a segmented run go on segmented; a fresh download that qualifies is
  // handed over, with its prefix, when it proves slow; a segmented transfer the server refuses
  // runs plain.
  if (HasSegmentJournal(request)) {
    if (std::optional<TransferResult> resumed = RunSegmentedTransfer(request, observer)) return *resumed;
    return *RunPlainTransfer(request, observer, false, prefix);
  }
  if (std::optional<TransferResult> plain = RunPlainTransfer(request, observer, true, prefix)) return *plain;
  return ContinueTransfer(request, observer, prefix);
}

TransferResult ContinueTransfer(const TransferRequest& request, ITransferObserver& observer,
                                const std::optional<PlainPrefix>& prefix) {
  if (std::optional<TransferResult> segmented = RunSegmentedTransfer(request, observer, prefix)) {
    return *segmented;
  }
  std::optional<PlainPrefix> none;
  return *RunPlainTransfer(request, observer, false, none);
}

}  // namespace xldl
