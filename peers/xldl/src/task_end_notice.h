// The caller's task-end callback: set, cleared and called under one lock, so that once a new
// callback is set the old one is neither running nor ever called again.
#pragma once

#include <mutex>

#include "xldl/xldl_api.h"

namespace xldl {

class CTaskEndNotice {
 public:
  void Set(XL_TaskEndCallback newCallback, void* newContext);
  // Calls the callback, if one is set, with the task's handle.
  void Notify(XlTaskHandle handle);

 private:
  std::mutex mutex;
  XL_TaskEndCallback callback = nullptr;
  void* context = nullptr;
};

}  // namespace xldl
