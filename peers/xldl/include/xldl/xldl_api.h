// The nine functions of the Thunder SDK (xldl.dll), and two optional functions that builds of the
// SDK other than ours lack. The worker binds them by name at run time; the pointer types below
// are what it binds to. Handles are nonzero 32-bit values, never reused
// within one process; 0 is no task. Every function may be called from any thread.
#pragma once

#include <cstdint>

#include "xldl/xl_records.h"

using XlTaskHandle = std::uint32_t;

extern "C" {
// Nonzero when the SDK is ready.
using XL_InitFn = std::int32_t (*)();
// Stops every transfer, waits for its threads and forgets all tasks.
using XL_UnInitFn = std::int32_t (*)();
// A new task in the pending state; 0 when param is null or the SDK is not initialised.
using XL_CreateTaskFn = XlTaskHandle (*)(const XlCreateTaskParam* param);
using XL_StartTaskFn = std::int32_t (*)(XlTaskHandle handle);
// Asks a running task to stop and returns at once; the task passes through the stopping state.
using XL_ForceStopTaskFn = std::int32_t (*)(XlTaskHandle handle);
// Nonzero when info was filled.
using XL_QueryTaskInfoExFn = std::int32_t (*)(XlTaskHandle handle, XlTaskInfoEx* info);
// Forgets a task; its working and side files stay when the working file holds data.
using XL_DeleteTaskFn = std::int32_t (*)(XlTaskHandle handle);
// KiB per second for all tasks together; 0 or less is no limit.
using XL_SetSpeedLimitFn = std::int32_t (*)(std::int32_t kibPerSecond);
// Stored; nothing is uploaded.
using XL_SetUploadSpeedLimitFn = std::int32_t (*)(std::int32_t first, std::int32_t second);
// Optional. Why a failed task failed, as UTF-16 text ("HTTP 404 Not Found"), into buffer of
// capacity characters including the NUL: cut to fit and always NUL-terminated when capacity > 0.
// The number of characters written without the NUL; 0 when no reason is known (the task has not
// failed, or the handle is unknown).
using XL_GetTaskFailReasonFn = std::int32_t (*)(XlTaskHandle handle, char16_t* buffer,
                                                std::int32_t capacity);
// Called on a task's own thread when its transfer has ended (complete, failed or stopped: the
// state that XL_QueryTaskInfoEx answers from then on), so that the caller need not wait for its
// next query. It must return promptly and must not call into the SDK.
using XL_TaskEndCallback = void (*)(void* context, XlTaskHandle handle);
// Optional. Sets the one task-end callback, or clears it with a null callback; once a call has
// returned, the callback it replaced is not running and is never called again. XL_UnInit clears
// it too. Nonzero on success.
using XL_SetTaskEndCallbackFn = std::int32_t (*)(XL_TaskEndCallback callback, void* context);
}

// The SDK file's name inside the Thunder module folder.
inline constexpr char16_t XLDL_FILE_NAME[] = u"xldl.dll";
