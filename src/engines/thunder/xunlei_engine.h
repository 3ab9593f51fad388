// The Thunder engine: every task lives in the Thunder SDK (xldl.dll); the engine only turns the
// task manager's calls into SDK calls and the SDK's records into status records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "download/download_engine.h"
#include "download/task_end_notice.h"
#include "engines/thunder/xldl_api_table.h"

// How DeleteTask waits for a stopping task.
struct DeleteWaitPolicy {
  std::int32_t maxQueries = 100000;
  std::function<void()> sleep;  // empty: one millisecond
};

class CXunleiEngine final : public CDownloadEngine {
 public:
  // Init loads the SDK from the Thunder module folder. endNotice, when given, hears of every end
  // of a task's transfer where the SDK tells them (its optional task-end callback).
  explicit CXunleiEngine(TaskEndNotice endNotice = {});
  // Init uses the given table instead of loading the SDK.
  explicit CXunleiEngine(const XldlApi& api, DeleteWaitPolicy deleteWait = {},
                         TaskEndNotice endNotice = {});
  ~CXunleiEngine();
  CXunleiEngine(const CXunleiEngine&) = delete;
  CXunleiEngine& operator=(const CXunleiEngine&) = delete;

  std::int32_t Init() override;
  std::int32_t UnInit() override;
  std::int32_t StartTask(EngineTaskHandle handle) override;
  std::int32_t CreateTask(DownTask& task) override;
  std::int32_t StopTask(EngineTaskHandle handle) override;
  std::int32_t DeleteTask(EngineTaskHandle handle, std::int32_t deleteSideFiles) override;
  std::int32_t QueryTask(EngineTaskHandle handle, DownTaskStatus& status) override;
  std::int32_t SetDownloadSpeedLimit(std::int32_t limit) override;
  std::int32_t SetUploadSpeedLimit(std::int32_t first, std::int32_t second) override;

 private:
  // The SDK state of a task, or -1 when the SDK did not answer.
  std::int32_t QuerySdkState(EngineTaskHandle handle);
  void SleepBetweenQueries();
  static void OnSdkTaskEnd(void* context, XlTaskHandle handle);

  XldlApi api;
  // Tasks created with a field too long for the SDK's record, and the reason that names it.
  std::map<EngineTaskHandle, std::u16string> overlongReasons;
  bool loadFromDisk;
  bool ready = false;
  DeleteWaitPolicy deleteWait;
  TaskEndNotice endNotice;
  bool endNoticeSet = false;
};
