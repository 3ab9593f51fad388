// The status report the client receives for a task: a JSON text of nine members in the
// message "IPC_ProcessHost_OnQueryDownTaskResult", posted to endpoint 1.
#pragma once

#include <string>

#include "download/down_task.h"
#include "ipc/ipc_channel.h"

constexpr const char* REPORT_MESSAGE = "IPC_ProcessHost_OnQueryDownTaskResult";
constexpr unsigned int REPORT_ENDPOINT = 1;
// Why a task failed: the task id and the reason, both UTF-16, posted before its failed report,
// for a start that no engine takes, and when an engine cannot create the task. An addition to
// the reports, posted only to a client that asked for it with "IPC_Process_OnDownWantFailReason"
// (shell/ipc_dispatch.h): a client that reads every message on endpoint 1 as a report never
// gets one.
constexpr const char* FAIL_REASON_MESSAGE = "IPC_ProcessHost_OnDownTaskFailReason";

// The JSON text in the ANSI code page, before its conversion back to UTF-16.
std::string BuildReportText(const DownTaskStatus& status);
std::u16string BuildReportJson(const DownTaskStatus& status);
CIPCData BuildReportMessage(const std::u16string& json);
void PostTaskReport(CIPCChannel& channel, const DownTaskStatus& status);
CIPCData BuildFailReasonMessage(const std::u16string& taskId, const std::u16string& reason);
void PostTaskFailReason(CIPCChannel& channel, const std::u16string& taskId,
                        const std::u16string& reason);
