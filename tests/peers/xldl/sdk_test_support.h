// Driving the SDK's exported functions the way the worker does, and waiting on their states.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "read_all.h"
#include "xldl/xldl_api.h"

extern "C" {
std::int32_t XL_Init();
std::int32_t XL_UnInit();
XlTaskHandle XL_CreateTask(const XlCreateTaskParam* param);
std::int32_t XL_StartTask(XlTaskHandle handle);
std::int32_t XL_ForceStopTask(XlTaskHandle handle);
std::int32_t XL_QueryTaskInfoEx(XlTaskHandle handle, XlTaskInfoEx* info);
std::int32_t XL_DeleteTask(XlTaskHandle handle);
std::int32_t XL_SetSpeedLimit(std::int32_t kibPerSecond);
std::int32_t XL_SetUploadSpeedLimit(std::int32_t first, std::int32_t second);
std::int32_t XL_GetTaskFailReason(XlTaskHandle handle, char16_t* buffer, std::int32_t capacity);
std::int32_t XL_SetTaskEndCallback(XL_TaskEndCallback callback, void* context);
}

// A task for link and save path, created as the worker creates it (not started).
XlTaskHandle CreateSdkTask(const std::string& link, const std::string& savePath,
                           std::int32_t retryLimit = 5);
// The task's failure reason in UTF-8; empty when the SDK knows none.
std::string FailReasonOf(XlTaskHandle handle);
XlTaskInfoEx QuerySdkTask(XlTaskHandle handle);
// Polls until the task rests (failed, stopped, complete) or the time is up.
XlTaskInfoEx WaitUntilAtRest(XlTaskHandle handle,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Polls until at least bytes are downloaded or the task rests.
XlTaskInfoEx WaitUntilDownloaded(XlTaskHandle handle, std::int64_t bytes);
std::int64_t FileSize(const std::string& path);  // -1 when missing, 0 for what is no file
using test_support::ReadAll;
