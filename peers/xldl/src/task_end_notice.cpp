/*
 * Keeps callback and context as one pair under a mutex that Notify holds during the call, so the
 * callback must not call back into this object.
 */
#include "task_end_notice.h"

namespace xldl {

void CTaskEndNotice::Set(XL_TaskEndCallback newCallback, void* newContext) {
  std::lock_guard<std::mutex> lock(mutex);
  callback = newCallback;
  context = newCallback != nullptr ? newContext : nullptr;
}

void CTaskEndNotice::Notify(XlTaskHandle handle) {
  std::lock_guard<std::mutex> lock(mutex);
  if (callback != nullptr) callback(context, handle);
}

}  // namespace xldl
