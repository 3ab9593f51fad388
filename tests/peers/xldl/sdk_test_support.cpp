/*
 * Creates SDK tasks from UTF-8 strings and polls them until they reach a wanted point. Both waits
 * are built on one query, which turns a refused handle into state -1 so that a loop ends at once
 * instead of running to its deadline. They return the last record seen, whether or not the goal
 * was reached, so callers must check its state.
 */
#include "sdk_test_support.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "engines/thunder/xldl_task_records.h"
#include "platform/code_page.h"

namespace {

// A pending task is not at rest: waiting on one that was never started lasts until the deadline.
bool AtRest(std::int32_t state) {
  return state == XL_STATE_FAILED || state == XL_STATE_STOPPED || state == XL_STATE_COMPLETE;
}

}  // namespace

XlTaskHandle CreateSdkTask(const std::string& link, const std::string& savePath,
                           std::int32_t retryLimit) {
  auto param = std::make_unique<XlCreateTaskParam>();
  BuildCreateTaskParam(platform::Utf8ToWide(link), platform::Utf8ToWide(savePath), *param);
  param->retryLimit = retryLimit;
  return XL_CreateTask(param.get());
}

std::string FailReasonOf(XlTaskHandle handle) {
  char16_t reason[1024];
  const std::int32_t length = XL_GetTaskFailReason(handle, reason, 1024);
  // The returned length bounds the view, so a length of 0 gives an empty string.
  return platform::WideToUtf8(std::u16string_view(reason, static_cast<std::size_t>(length)));
}

XlTaskInfoEx QuerySdkTask(XlTaskHandle handle) {
  XlTaskInfoEx info;
  PrepareQueryRecord(info);
  if (XL_QueryTaskInfoEx(handle, &info) == 0) info.state = -1;
  return info;
}

XlTaskInfoEx WaitUntilAtRest(XlTaskHandle handle, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  XlTaskInfoEx info = QuerySdkTask(handle);
  while (!AtRest(info.state) && info.state >= 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    info = QuerySdkTask(handle);
  }
  return info;
}

XlTaskInfoEx WaitUntilDownloaded(XlTaskHandle handle, std::int64_t bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  XlTaskInfoEx info = QuerySdkTask(handle);
  // A task can rest with fewer bytes than asked for, for example after a failure, and that also
  // ends the wait.
  while (info.downloaded < bytes && !AtRest(info.state) && info.state >= 0 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    info = QuerySdkTask(handle);
  }
  return info;
}

std::int64_t FileSize(const std::string& path) {
  namespace fs = std::filesystem;
  // The path is UTF-8 on both systems.
  const fs::path name(std::u8string(path.begin(), path.end()));
  std::error_code error;
  const fs::file_status status = fs::status(name, error);
  if (error || !fs::exists(status)) return -1;
  if (!fs::is_regular_file(status)) return 0;
  const auto size = fs::file_size(name, error);
  // A file that vanishes between the status check and this call sets error and counts as missing.
  return error ? -1 : static_cast<std::int64_t>(size);
}

