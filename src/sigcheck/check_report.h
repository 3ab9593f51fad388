// Reports of KvCheckCertificate. Internal.
#pragma once

#include "sigcheck/kv_err_obj.h"

// These are macros so that __LINE__ expands to the line of the reporting call.
#define CHECK_SYS_ERROR(...) ReportSystemError(u"KvCheckCertificate", __LINE__, nullptr, __VA_ARGS__)
#define CHECK_APP_ERROR(code, ...) ReportAppError(u"KvCheckCertificate", __LINE__, code, __VA_ARGS__)
