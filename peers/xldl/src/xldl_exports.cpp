// The SDK's exported functions (the nine of the worker's table, the optional failure reason and
// task-end callback) and its table of tasks.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "rate_limiter.h"
#include "task_end_notice.h"
#include "text.h"
#include "tuning.h"
#include "xl_task.h"
#include "xldl/xldl_api.h"

#define XLDL_EXPORT extern "C" __attribute__((visibility("default")))

namespace xldl {

// Created on first use and not destroyed, so threads still running at process exit can go on
// reading it.
Tuning& GetTuning() {
  static Tuning* tuning = new Tuning;
  return *tuning;
}

namespace {

// The mutex guards the flag, the table, the handle counter and the upload limits; endNotice is
// used without it. It is held only for short table work, not while a task starts, stops or is
// waited for.
struct Sdk {
  std::mutex mutex;
  bool initialized = false;
  std::map<XlTaskHandle, std::shared_ptr<CXlTask>> tasks;
  XlTaskHandle lastHandle = 0;  // handles count up and are never reused
  std::int32_t uploadLimits[2] = {0, 0};
  CTaskEndNotice endNotice;
};

// Left alive at exit: a transfer thread may still be running when the process ends.
Sdk& TheSdk() {
  static Sdk* sdk = new Sdk;
  return *sdk;
}

// The returned shared_ptr keeps the task alive for the caller after the lock is gone, even if
// another thread deletes the handle meanwhile.
std::shared_ptr<CXlTask> FindTask(XlTaskHandle handle) {
  Sdk& sdk = TheSdk();
  std::lock_guard<std::mutex> lock(sdk.mutex);
  const auto found = sdk.tasks.find(handle);
  return found == sdk.tasks.end() ? nullptr : found->second;
}

TaskSpec SpecFrom(const XlCreateTaskParam& param) {
  TaskSpec spec;
  spec.link = Utf16ToUtf8(FieldText(param.url, XL_URL_CAPACITY));
  spec.folder = Utf16ToUtf8(FieldText(param.folder, XL_PATH_CAPACITY));
  spec.reportedName = FieldText(param.fileName, XL_PATH_CAPACITY);
  spec.fileName = Utf16ToUtf8(spec.reportedName);
  const std::int32_t retryLimit = param.retryLimit;
  // 3 stays 3, while 0 or a negative number takes the default from the tuning.
  spec.retryLimit = retryLimit > 0 ? retryLimit : GetTuning().defaultRetryLimit.load();
  spec.resumeAllowed = param.resumeFromWorkingFile != 0;
  return spec;
}

}  // namespace

}  // namespace xldl

using namespace xldl;

XLDL_EXPORT std::int32_t XL_Init() {
  static std::once_flag curlReady;
  static bool curlOk = false;
  // curl_global_init runs once per process and its outcome is kept, so after a failure each later
  // XL_Init returns 0 as well.
  std::call_once(curlReady, [] { curlOk = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!curlOk) return 0;
  Sdk& sdk = TheSdk();
  std::lock_guard<std::mutex> lock(sdk.mutex);
  sdk.initialized = true;
  return 1;
}

XLDL_EXPORT std::int32_t XL_UnInit() {
  Sdk& sdk = TheSdk();
  std::map<XlTaskHandle, std::shared_ptr<CXlTask>> tasks;
  {
    std::lock_guard<std::mutex> lock(sdk.mutex);
    sdk.initialized = false;
    // The table is emptied under the lock but the tasks are shut down outside it: Shutdown waits
    // for transfers to end, and an end callback may itself call an export that needs this mutex.
    tasks.swap(sdk.tasks);
  }
  // Cleared before the shutdowns, so that the stops they force are not announced to the host.
  sdk.endNotice.Set(nullptr, nullptr);
  for (auto& [handle, task] : tasks) task->Shutdown();
  return 1;
}

XLDL_EXPORT XlTaskHandle XL_CreateTask(const XlCreateTaskParam* param) {
  if (param == nullptr) return 0;
  TaskSpec spec = SpecFrom(*param);
  Sdk& sdk = TheSdk();
  std::lock_guard<std::mutex> lock(sdk.mutex);
  // 0 means failure, so handles start at 1, and creation ends at UINT32_MAX rather than wrapping
  // round to 0 and to handles already given out.
  if (!sdk.initialized || sdk.lastHandle == UINT32_MAX) return 0;
  const XlTaskHandle handle = ++sdk.lastHandle;
  CTaskEndNotice& notice = sdk.endNotice;
  // The task stays pending until XL_StartTask. Its callback may hold a reference to the notice
  // because the Sdk object is not destroyed.
  sdk.tasks.emplace(handle, std::make_shared<CXlTask>(std::move(spec),
                                                      [&notice, handle] { notice.Notify(handle); }));
  return handle;
}

XLDL_EXPORT std::int32_t XL_StartTask(XlTaskHandle handle) {
  const std::shared_ptr<CXlTask> task = FindTask(handle);
  // 1 means the handle was known, not that the download works; a failure to start shows up in the
  // task's state. The call can block while an earlier run is still stopping.
  return task ? task->Start() : 0;
}

XLDL_EXPORT std::int32_t XL_ForceStopTask(XlTaskHandle handle) {
  const std::shared_ptr<CXlTask> task = FindTask(handle);
  // Does not wait for the transfer to end; a query may show the stopping state for a while.
  return task ? task->Stop() : 0;
}

XLDL_EXPORT std::int32_t XL_QueryTaskInfoEx(XlTaskHandle handle, XlTaskInfoEx* info) {
  if (info == nullptr) return 0;
  const std::shared_ptr<CXlTask> task = FindTask(handle);
  if (!task) return 0;
  task->Fill(*info);
  return 1;
}

XLDL_EXPORT std::int32_t XL_DeleteTask(XlTaskHandle handle) {
  std::shared_ptr<CXlTask> task;
  {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    const auto found = sdk.tasks.find(handle);
    if (found == sdk.tasks.end()) return 0;
    // Taken out of the table first, so a second delete of the same handle returns 0 and new
    // lookups miss it, while the wait below runs without the table's lock.
    task = std::move(found->second);
    sdk.tasks.erase(found);
  }
  task->Shutdown();  // no thread outlives its task
  // Only after Shutdown, when no transfer has the working file in use.
  task->RemoveEmptyWorkingFile();
  return 1;
}

XLDL_EXPORT std::int32_t XL_SetSpeedLimit(std::int32_t kibPerSecond) {
  DownloadLimiter().SetLimit(kibPerSecond);
  return 1;
}

XLDL_EXPORT std::int32_t XL_SetUploadSpeedLimit(std::int32_t first, std::int32_t second) {
  Sdk& sdk = TheSdk();
  std::lock_guard<std::mutex> lock(sdk.mutex);
  sdk.uploadLimits[0] = first;
  sdk.uploadLimits[1] = second;
  return 1;
}

XLDL_EXPORT std::int32_t XL_GetTaskFailReason(XlTaskHandle handle, char16_t* buffer,
                                              std::int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // Terminated at once, so an unknown handle leaves an empty string rather than the buffer's old
  // content.
  buffer[0] = u'\0';
  const std::shared_ptr<CXlTask> task = FindTask(handle);
  return task ? CopyCut(task->FailReason(), buffer, capacity) : 0;
}

XLDL_EXPORT std::int32_t XL_SetTaskEndCallback(XL_TaskEndCallback callback, void* context) {
  TheSdk().endNotice.Set(callback, context);
  return 1;
}
