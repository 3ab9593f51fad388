// The client's commands to endpoint 4, decoded and carried out on the task manager.
#pragma once

#include "download/down_task_manager.h"
#include "ipc/ipc_channel.h"

// Whether the message's name starts with "IPC_Process_" (byte-wise, case-sensitive).
bool IsProcessCommand(const CIPCData& message);

// Carries out one of the five commands; any other name is ignored. The reply is always empty.
CIPCData DispatchDownloadCommand(CDownTaskManager& manager, const CIPCData& message);
