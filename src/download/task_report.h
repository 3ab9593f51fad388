// The status report the client receives for a task: a JSON text of nine members in the
// message "IPC_ProcessHost_OnQueryDownTaskResult", posted to endpoint 1.
#pragma once

#include <string>

#include "download/down_task.h"
#include "ipc/ipc_channel.h"

constexpr const char* REPORT_MESSAGE = "IPC_ProcessHost_OnQueryDownTaskResult";
constexpr unsigned int REPORT_ENDPOINT = 1;

// The JSON text in the ANSI code page, before its conversion back to UTF-16.
std::string BuildReportText(const DownTaskStatus& status);
std::u16string BuildReportJson(const DownTaskStatus& status);
CIPCData BuildReportMessage(const std::u16string& json);
void PostTaskReport(CIPCChannel& channel, const DownTaskStatus& status);
