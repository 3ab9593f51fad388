// The client's five commands to the worker, as IPC messages.
#pragma once

#include <cstdint>
#include <string>

#include "ipc/ipc_channel.h"

constexpr const char* REPORT_MESSAGE_NAME = "IPC_ProcessHost_OnQueryDownTaskResult";

CIPCData BuildStartMessage(const std::u16string& taskId, const std::u16string& url,
                           const std::u16string& savePath);
CIPCData BuildResumeMessage(const std::u16string& taskId);
CIPCData BuildStopMessage(const std::u16string& taskId);
CIPCData BuildDeleteMessage(const std::u16string& taskId);
CIPCData BuildSpeedLimitMessage(std::int32_t download, std::int32_t upload);

// The JSON text of a status report, or false when the message is not one.
bool ReadReport(const CIPCData& message, std::u16string& json);
