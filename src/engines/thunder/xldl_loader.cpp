/*
 * Fills an XldlApi table by looking up the Thunder SDK's exports by name in the module that the
 * checked loader returns. The nine required entries decide whether the load succeeds. The two
 * optional ones are bound only after that test and may stay null.
 */
#include "engines/thunder/xldl_api_table.h"

#include "platform/dynamic_library.h"
#include "thunder_module/checked_thunder_sdk.h"

bool XldlApi::IsComplete() const {
  return init && unInit && createTask && startTask && forceStopTask && queryTaskInfoEx &&
         deleteTask && setSpeedLimit && setUploadSpeedLimit;
}

namespace {

template <typename Fn>
void Bind(platform::HMODULE module, const char* name, Fn& slot) {
  // An export that is not found gives a null slot, which IsComplete then detects.
  slot = reinterpret_cast<Fn>(platform::GetProcAddress(module, name));
}

}  // namespace

bool LoadXldlApi(const std::u16string& path, XldlApi& api) {
  api = XldlApi{};
  // Only the copy that the module check verified, never the file on disk again.
  platform::HMODULE module = LoadCheckedThunderSdk(path);
  if (module == nullptr) return false;
  // Binding into a local table keeps api empty, as reset above, when a required export is missing.
  XldlApi bound;
  Bind(module, "XL_Init", bound.init);
  Bind(module, "XL_UnInit", bound.unInit);
  Bind(module, "XL_CreateTask", bound.createTask);
  Bind(module, "XL_StartTask", bound.startTask);
  Bind(module, "XL_ForceStopTask", bound.forceStopTask);
  Bind(module, "XL_QueryTaskInfoEx", bound.queryTaskInfoEx);
  Bind(module, "XL_DeleteTask", bound.deleteTask);
  Bind(module, "XL_SetSpeedLimit", bound.setSpeedLimit);
  Bind(module, "XL_SetUploadSpeedLimit", bound.setUploadSpeedLimit);
  if (!bound.IsComplete()) return false;
  Bind(module, "XL_GetTaskFailReason", bound.getTaskFailReason);
  Bind(module, "XL_SetTaskEndCallback", bound.setTaskEndCallback);
  api = bound;
  return true;
}
