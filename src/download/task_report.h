// The status report the client receives for a task: a JSON text of nine members in the
// message "IPC_ProcessHost_OnQueryDownTaskResult", posted to endpoint 1.
#pragma once

#include <string>

#include "download/down_task.h"
#include "ipc/ipc_channel.h"

constexpr const char* REPORT_MESSAGE = "IPC_ProcessHost_OnQueryDownTaskResult";
constexpr unsigned int REPORT_ENDPOINT = 1;
// Why a task failed: the task id and the reason, both UTF-16, posted before its failed report.
constexpr const char* FAIL_REASON_MESSAGE = "IPC_ProcessHost_OnDownTaskFailReason";

// The JSON text in the ANSI code page, before its conversion back to UTF-16.
std::string BuildReportText(const DownTaskStatus& status);
std::u16string BuildReportJson(const DownTaskStatus& status);
CIPCData BuildReportMessage(const std::u16string& json);
void PostTaskReport(CIPCChannel& channel, const DownTaskStatus& status);
CIPCData BuildFailReasonMessage(const std::u16string& taskId, const std::u16string& reason);
void PostTaskFailReason(CIPCChannel& channel, const std::u16string& taskId,
                        const std::u16string& reason);
