// Building and reading the SDK's records for the Thunder engine.
#pragma once

#include <cstdint>
#include <string>

#include "download/down_task.h"
#include "xldl/xl_records.h"

// The reported status for an SDK state.
std::int32_t MapSdkState(std::int32_t sdkState);

// Zero-fills the record and sets what the engine always sets before a query.
void PrepareQueryRecord(XlTaskInfoEx& info);

// Copies what the SDK filled into the status record.
void ConvertTaskInfo(const XlTaskInfoEx& info, DownTaskStatus& status);

// Zero-fills the record and sets the link, the split save path and the fixed fields. A link,
// folder or file name too long for its field is not cut (a cut one names another address or
// file): its field stays empty, so the SDK fails the task and the client hears of it.
// False when a field was left empty for that reason; then overlongReason (when given) names
// the first such field, as the task's failure reason: the SDK sees only an empty field and
// would say "no link given" of a link that was given but too long.
bool BuildCreateTaskParam(const std::u16string& url, const std::u16string& savePath,
                          XlCreateTaskParam& param, std::u16string* overlongReason = nullptr);

// Copies text into a field of capacity characters when it fits with its terminator; otherwise
// leaves the field empty. False when it did not fit.
bool CopyWhole(std::u16string_view text, char16_t* field, std::size_t capacity);
