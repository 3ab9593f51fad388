// The Thunder SDK's nine functions as one table. The engine binds the table from the loaded
// module; tests hand the engine a table of their own.
#pragma once

#include <string>

#include "xldl/xldl_api.h"

struct XlApi {
  XL_InitFn init = nullptr;
  XL_UnInitFn unInit = nullptr;
  XL_CreateTaskFn createTask = nullptr;
  XL_StartTaskFn startTask = nullptr;
  XL_ForceStopTaskFn forceStopTask = nullptr;
  XL_QueryTaskInfoExFn queryTaskInfoEx = nullptr;
  XL_DeleteTaskFn deleteTask = nullptr;
  XL_SetSpeedLimitFn setSpeedLimit = nullptr;
  XL_SetUploadSpeedLimitFn setUploadSpeedLimit = nullptr;

  bool IsComplete() const;
};

// Loads the SDK file by full path (never unloaded) and binds all nine functions. False, with
// api left empty, when the file does not load or any function is missing.
bool LoadXlApi(const std::u16string& path, XlApi& api);
