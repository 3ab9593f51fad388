/*
 * Turns an allocation failure into a recorded system error and an exception.
 */
#include "sigcheck/kv_tl.h"

#include "platform/last_error.h"
#include "sigcheck/kv_err_obj.h"

void ReportOutOfMemory() {
  platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  ReportErrorAndThrow(u"KvTL", __LINE__, nullptr, u"内存空间不足");
}
