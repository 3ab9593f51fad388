// One plain transfer of a task, whichever thread drives it (the task loop, or the thread of a
// task that goes segmented): the claimed working file, the single-connection side file that
// names the remote file once its first answer has, the shared limit, and the SDK's codes and
// texts for its end.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http_transfer.h"
#include "segmented_task_transfer.h"
#include "transfer/plain_transfer.h"
#include "transfer/working_file_handle.h"

namespace xldl {

class CTaskPlainHooks;

class CTaskPlainRun {
 public:
  // onLoop: driven by a loop that must not sleep, so the limit pauses instead of waiting.
  CTaskPlainRun(const TransferRequest& request, ITransferObserver& observer, bool mayHandOver,
                bool onLoop = false);
  ~CTaskPlainRun();
  CTaskPlainRun(const CTaskPlainRun&) = delete;
  CTaskPlainRun& operator=(const CTaskPlainRun&) = delete;

  // Claims the working file and makes the transfer; the failure when that cannot be.
  std::optional<TransferResult> Prepare();
  transfer::CPlainTransfer& Transfer() { return *transfer; }
  // Once the transfer is done: its result, or nothing when it was handed over to the segmented
  // one (prefix then says what of the file it wrote).
  std::optional<TransferResult> Conclude(std::optional<PlainPrefix>& prefix);

 private:
  const TransferRequest& request;
  ITransferObserver& observer;
  const std::string workingPath;
  const bool mayHandOver;
  const bool onLoop;
  int stallSeconds = 0;
  transfer::CWorkingFileHandle file;
  std::unique_ptr<CTaskPlainHooks> hooks;
  std::unique_ptr<transfer::CPlainTransfer> transfer;
};

}  // namespace xldl
