// One SDK task: its state, its progress figures and its transfer. The transfer begins on one of
// the task loops (a few threads for every task's plain transfer); only a task that goes segmented gets
// a thread of its own for that part. The control calls (Start, Stop, Shutdown) may come from any
// thread; Fill copies a snapshot under the task's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http_transfer.h"
#include "speed_meter.h"
#include "task_plain_run.h"
#include "transfer/transfer_loop.h"
#include "xldl/xl_records.h"

namespace xldl {

struct TaskSpec {
  // The name is one component: the task writes nowhere but into its folder.
  bool HasPlainName() const;
  // The folder and the name joined by the system's separator, as the system resolves it.
  std::string SavePath() const;

  std::string link;  // UTF-8, as given
  std::string folder;
  std::string fileName;
  std::u16string reportedName;  // the save path's file name, as given
  int retryLimit = 5;
  bool resumeAllowed = true;
};

class CXlTask final : public ITransferObserver {
 public:
  // onEnd is called on the loop's (or the task's own) thread each time its transfer has ended,
  // after the end state is in place; empty: nobody is told.
  explicit CXlTask(TaskSpec spec, std::function<void()> onEnd = {});
  ~CXlTask();
  CXlTask(const CXlTask&) = delete;
  CXlTask& operator=(const CXlTask&) = delete;

  // From pending, stopped or failed: runs. Running or complete: nothing to do.
  std::int32_t Start();
  // A running task passes through stopping; a pending one stops at once.
  std::int32_t Stop();
  // Stops and waits until the transfer has ended.
  void Shutdown();
  // After Shutdown, for a task being deleted: an empty working file goes.
  void RemoveEmptyWorkingFile();
  void Fill(XlTaskInfoEx& info);
  // Why the task failed; empty unless it is in the failed state.
  std::u16string FailReason();

  const std::atomic<bool>& StopFlag() const override { return stopRequested; }
  void OnStarted(std::int64_t position, std::int64_t total) override;
  void OnProgress(std::int64_t position) override;

 private:
  // On the loop's thread.
  void Begin();
  void PlainEnded();
  // The request for the task's link and names, or why there is none.
  std::optional<TransferResult> MakeRequest();
  // The rest of the transfer on a thread of its own.
  void RunOnThread(std::function<TransferResult()> rest);
  void End(const TransferResult& result);
  void SetEndState(const TransferResult& result);
  void AwaitIdle();
  void JoinThread();

  const TaskSpec spec;
  const std::function<void()> onEnd;
  transfer::CTransferLoop& loop;  // the task's plain transfer runs there
  std::mutex control;  // serialises Start, Stop and Shutdown
  std::atomic<bool> stopRequested{false};
  // The run under way: its request and its plain transfer (the loop's thread), or its thread.
  TransferRequest request;
  bool hasRequest = false;
  std::unique_ptr<CTaskPlainRun> plainRun;
  std::mutex threadLock;
  std::thread thread;
  std::condition_variable idle;  // running went false

  std::mutex mutex;  // the figures below
  bool running = false;  // a run was started and has not ended yet
  std::int32_t state = XL_STATE_PENDING;
  std::int32_t errorCode = XL_ERROR_NONE;
  std::u16string failReason;
  std::int64_t totalSize = 0;
  std::int64_t downloaded = 0;
  CSpeedMeter speed;
};

}  // namespace xldl
