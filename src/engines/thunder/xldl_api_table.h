// The Thunder SDK's nine functions as one table, and the optional failure reason and task-end
// callback that other builds of the SDK lack. The engine binds the table from the loaded module; tests hand the
// engine a table of their own.
#pragma once

#include <string>

#include "xldl/xldl_api.h"

struct XldlApi {
  XL_InitFn init = nullptr;
  XL_UnInitFn unInit = nullptr;
  XL_CreateTaskFn createTask = nullptr;
  XL_StartTaskFn startTask = nullptr;
  XL_ForceStopTaskFn forceStopTask = nullptr;
  XL_QueryTaskInfoExFn queryTaskInfoEx = nullptr;
  XL_DeleteTaskFn deleteTask = nullptr;
  XL_SetSpeedLimitFn setSpeedLimit = nullptr;
  XL_SetUploadSpeedLimitFn setUploadSpeedLimit = nullptr;
  XL_GetTaskFailReasonFn getTaskFailReason = nullptr;  // optional: null when the SDK lacks it
  XL_SetTaskEndCallbackFn setTaskEndCallback = nullptr;  // optional, the same

  // All nine required functions are bound.
  bool IsComplete() const;
};

// Loads the SDK file by full path (never unloaded) and binds all nine functions, and the failure
// reason and the task-end callback where the SDK has them. False, with api left empty, when the
// file does not load or any of the nine is missing.
bool LoadXldlApi(const std::u16string& path, XldlApi& api);
