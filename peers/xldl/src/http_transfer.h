// One task's download from start to final rename, on the calling (transfer) thread: resume from
// the working file when the remote file is still the same one, retries of transient errors,
// the shared download limit, and the move to the save path once every byte has arrived.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace xldl {

struct TransferRequest {
  std::string link;     // as the task was created with; names the remote file in the side file
  std::string address;  // the http or https address it resolves to
  std::string savePath;
  int retryLimit = 5;
  bool resumeAllowed = true;
};

std::string WorkingPathOf(const std::string& savePath);  // "<save path>.td"
std::string SidePathOf(const std::string& savePath);     // "<save path>.td.cfg"

class ITransferObserver {
 public:
  virtual const std::atomic<bool>& StopFlag() const = 0;
  // The response has begun: bytes from position on, of total (-1 unknown).
  virtual void OnStarted(std::int64_t position, std::int64_t total) = 0;
  virtual void OnProgress(std::int64_t position) = 0;

 protected:
  ~ITransferObserver() = default;
};

enum class TransferOutcome { COMPLETE, STOPPED, FAILED };

struct TransferResult {
  TransferOutcome outcome = TransferOutcome::FAILED;
  std::int32_t errorCode = 0;  // XL_ERROR_… when failed
  std::string reason;          // when failed: why, as the user reads it (UTF-8)
};

TransferResult RunTransfer(const TransferRequest& request, ITransferObserver& observer);
// What stands at the task's names and cannot be its file fails it before anything is read.
std::optional<TransferResult> RefusedNames(const TransferRequest& request);

}  // namespace xldl
