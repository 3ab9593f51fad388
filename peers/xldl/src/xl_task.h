// One SDK task: its state, its progress figures and its transfer thread. The control calls
// (Start, Stop, Shutdown) may come from any thread; Fill copies a snapshot under the task's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "http_transfer.h"
#include "speed_meter.h"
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
  // onEnd is called on the task's thread each time its transfer has ended, after the end state
  // is in place; empty: nobody is told.
  explicit CXlTask(TaskSpec spec, std::function<void()> onEnd = {});
  ~CXlTask();
  CXlTask(const CXlTask&) = delete;
  CXlTask& operator=(const CXlTask&) = delete;

  // From pending, stopped or failed: runs. Running or complete: nothing to do.
  std::int32_t Start();
  // A running task passes through stopping; a pending one stops at once.
  std::int32_t Stop();
  // Stops and waits for the transfer thread.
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
  void Run();
  void SetEndState(const TransferResult& result);

  const TaskSpec spec;
  const std::function<void()> onEnd;
  std::mutex control;  // serialises Start, Stop and Shutdown with the thread handle
  std::thread thread;
  std::atomic<bool> stopRequested{false};

  std::mutex mutex;  // the figures below
  std::int32_t state = XL_STATE_PENDING;
  std::int32_t errorCode = XL_ERROR_NONE;
  std::u16string failReason;
  std::int64_t totalSize = 0;
  std::int64_t downloaded = 0;
  CSpeedMeter speed;
};

}  // namespace xldl
