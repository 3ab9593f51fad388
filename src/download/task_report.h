// The status report the client receives for a task (MSG_TASK_RESULT, posted to endpoint 1), and
// why a task failed (MSG_TASK_FAIL_REASON, for a start that no engine takes, and when an engine
// cannot create the task).
#pragma once

#include <string>

#include "download/down_task.h"
#include "ipc/ipc_channel.h"
#include "protocol/ipc_protocol.h"

// The JSON text in the ANSI code page, before its conversion back to UTF-16.
std::string BuildReportText(const DownTaskStatus& status);
std::u16string BuildReportJson(const DownTaskStatus& status);
CIPCData BuildReportMessage(const std::u16string& json);
void PostTaskReport(CIPCChannel& channel, const DownTaskStatus& status);
CIPCData BuildFailReasonMessage(const std::u16string& taskId, const std::u16string& reason);
void PostTaskFailReason(CIPCChannel& channel, const std::u16string& taskId,
                        const std::u16string& reason);
