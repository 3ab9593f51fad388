#include "engines/thunder/xunlei_engine.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "engines/thunder/thunder_paths.h"
#include "engines/thunder/xldl_task_records.h"

namespace {
// Characters of a failure reason taken from the SDK, with its terminator.
constexpr std::size_t FAIL_REASON_CAPACITY = 512;
}  // namespace

CXunleiEngine::CXunleiEngine(TaskEndNotice endNotice)
    : loadFromDisk(true), endNotice(std::move(endNotice)) {}

CXunleiEngine::CXunleiEngine(const XldlApi& api, DeleteWaitPolicy deleteWait,
                             TaskEndNotice endNotice)
    : api(api), loadFromDisk(false), deleteWait(std::move(deleteWait)),
      endNotice(std::move(endNotice)) {}

CXunleiEngine::~CXunleiEngine() {
  if (endNoticeSet) api.setTaskEndCallback(nullptr, nullptr);
}

std::int32_t CXunleiEngine::Init() {
  if (loadFromDisk && !LoadXldlApi(ThunderSdkPath(), api)) return 0;
  if (!api.IsComplete()) return 0;
  ready = true;
  const std::int32_t initialised = api.init();
  // An SDK without the callback is polled alone, once a second.
  if (initialised != 0 && endNotice && api.setTaskEndCallback != nullptr) {
    endNoticeSet = api.setTaskEndCallback(&CXunleiEngine::OnSdkTaskEnd, this) != 0;
  }
  return initialised;
}

void CXunleiEngine::OnSdkTaskEnd(void* context, XlTaskHandle handle) {
  static_cast<CXunleiEngine*>(context)->endNotice(handle);
}

// Every later slot needs a bound table; without one it does nothing and reports failure. The
// callback goes first, so nothing reaches this engine once it is gone.
std::int32_t CXunleiEngine::UnInit() {
  if (!ready) return 0;
  if (endNoticeSet) api.setTaskEndCallback(nullptr, nullptr);
  endNoticeSet = false;
  return api.unInit();
}

std::int32_t CXunleiEngine::StartTask(EngineTaskHandle handle) {
  return ready ? api.startTask(handle) : 0;
}

std::int32_t CXunleiEngine::CreateTask(DownTask& task) {
  if (!ready) return 0;
  auto param = std::make_unique<XlCreateTaskParam>();
  std::u16string overlong;
  BuildCreateTaskParam(task.url, task.savePath, *param, &overlong);
  task.handle = api.createTask(param.get());
  // The SDK still gets the task, with the field empty, and fails it as before; only the reason
  // the client hears is the worker's, which knows what was too long.
  if (overlong.empty()) {
    overlongReasons.erase(task.handle);
  } else {
    overlongReasons[task.handle] = overlong;
  }
  return api.startTask(task.handle);
}

std::int32_t CXunleiEngine::StopTask(EngineTaskHandle handle) {
  return ready ? api.forceStopTask(handle) : 0;
}

std::int32_t CXunleiEngine::QuerySdkState(EngineTaskHandle handle) {
  XlTaskInfoEx info;
  PrepareQueryRecord(info);
  if (api.queryTaskInfoEx(handle, &info) == 0) return -1;
  return info.state;
}

void CXunleiEngine::SleepBetweenQueries() {
  if (deleteWait.sleep) {
    deleteWait.sleep();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace {
// States in which no transfer runs: the task can go at once.
bool IsAtRest(std::int32_t sdkState) {
  return sdkState == XL_STATE_STOPPED || sdkState == XL_STATE_FAILED ||
         sdkState == XL_STATE_COMPLETE;
}
}  // namespace

// The SDK deletes a task whose transfer has ended, so a running one is stopped and awaited.
// A finished or failed task has no transfer and is deleted at once, and a task the SDK no longer
// knows is not waited for: either wait would block the worker's thread for the whole bound.
std::int32_t CXunleiEngine::DeleteTask(EngineTaskHandle handle, std::int32_t) {
  if (!ready) return 0;
  overlongReasons.erase(handle);
  const std::int32_t first = QuerySdkState(handle);
  if (first < 0) return 0;
  if (first == XL_STATE_RUNNING || first == XL_STATE_PENDING) api.forceStopTask(handle);
  for (std::int32_t attempt = 0; attempt < deleteWait.maxQueries; ++attempt) {
    const std::int32_t state = QuerySdkState(handle);
    if (state < 0) return 0;
    if (IsAtRest(state)) return api.deleteTask(handle);
    SleepBetweenQueries();
  }
  return 0;
}

std::int32_t CXunleiEngine::QueryTask(EngineTaskHandle handle, DownTaskStatus& status) {
  if (!ready) return 0;
  XlTaskInfoEx info;
  PrepareQueryRecord(info);
  const std::int32_t result = api.queryTaskInfoEx(handle, &info);
  if (result == 0) return result;
  ConvertTaskInfo(info, status);
  const auto overlong = overlongReasons.find(handle);
  if (status.status == TS_FAILED && overlong != overlongReasons.end()) {
    status.failReason = overlong->second;
  } else if (status.status == TS_FAILED && api.getTaskFailReason) {
    char16_t reason[FAIL_REASON_CAPACITY] = {};
    const std::int32_t length = api.getTaskFailReason(handle, reason, FAIL_REASON_CAPACITY);
    // The SDK's count is not trusted beyond the buffer or its terminator.
    if (length > 0) {
      const std::size_t bound = std::min<std::size_t>(static_cast<std::size_t>(length),
                                                      FAIL_REASON_CAPACITY - 1);
      status.failReason.assign(reason, std::find(reason, reason + bound, u'\0'));
    }
  }
  return result;
}

std::int32_t CXunleiEngine::SetDownloadSpeedLimit(std::int32_t limit) {
  return ready ? api.setSpeedLimit(limit) : 0;
}

std::int32_t CXunleiEngine::SetUploadSpeedLimit(std::int32_t first, std::int32_t second) {
  return ready ? api.setUploadSpeedLimit(first, second) : 0;
}
