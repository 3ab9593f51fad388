// The client's five commands to the worker, as IPC messages, and its request for the reasons
// of failed tasks.
#pragma once

#include <cstdint>
#include <string>

#include "ipc/ipc_channel.h"
#include "protocol/ipc_protocol.h"

CIPCData BuildStartMessage(const std::u16string& taskId, const std::u16string& url,
                           const std::u16string& savePath);
CIPCData BuildResumeMessage(const std::u16string& taskId);
CIPCData BuildStopMessage(const std::u16string& taskId);
CIPCData BuildDeleteMessage(const std::u16string& taskId);
CIPCData BuildSpeedLimitMessage(std::int32_t download, std::int32_t upload);
// The worker sends MSG_TASK_FAIL_REASON only to the process that asked, while it holds
// endpoint 1; a worker without reasons ignores the request.
CIPCData BuildFailReasonRequest(std::uint32_t clientProcess);

// The JSON text of a status report, or false when the message is not one.
bool ReadReport(const CIPCData& message, std::u16string& json);
// Why a task failed (sent just before its failed report), or false when the message is not that.
bool ReadFailReason(const CIPCData& message, std::u16string& taskId, std::u16string& reason);
