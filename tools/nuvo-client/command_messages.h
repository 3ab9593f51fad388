// The client's five commands to the worker, as IPC messages.
#pragma once

#include <cstdint>
#include <string>

#include "ipc/ipc_channel.h"

constexpr const char* REPORT_MESSAGE_NAME = "IPC_ProcessHost_OnQueryDownTaskResult";
constexpr const char* FAIL_REASON_MESSAGE_NAME = "IPC_ProcessHost_OnDownTaskFailReason";

CIPCData BuildStartMessage(const std::u16string& taskId, const std::u16string& url,
                           const std::u16string& savePath);
CIPCData BuildResumeMessage(const std::u16string& taskId);
CIPCData BuildStopMessage(const std::u16string& taskId);
CIPCData BuildDeleteMessage(const std::u16string& taskId);
CIPCData BuildSpeedLimitMessage(std::int32_t download, std::int32_t upload);

// The JSON text of a status report, or false when the message is not one.
bool ReadReport(const CIPCData& message, std::u16string& json);
// Why a task failed (sent just before its failed report), or false when the message is not that.
bool ReadFailReason(const CIPCData& message, std::u16string& taskId, std::u16string& reason);
