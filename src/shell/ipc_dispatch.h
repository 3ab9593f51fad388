// The client's commands to endpoint 4, decoded and carried out on the task manager.
#pragma once

#include <cstdint>

#include "download/down_task_manager.h"
#include "ipc/ipc_channel.h"

// Whether the message's name starts with "IPC_Process_" (byte-wise, case-sensitive).
bool IsProcessCommand(const CIPCData& message);

// Carries out one of the five commands; any other name is ignored. The reply is always empty.
CIPCData DispatchDownloadCommand(CDownTaskManager& manager, const CIPCData& message);

// An addition to the five commands: the client that holds endpoint 1 asks to be told why tasks
// fail ("IPC_ProcessHost_OnDownTaskFailReason", see download/task_report.h). One item: its
// process id, a 32-bit integer (a raw item of 4 bytes, little-endian). It lasts while that
// process holds endpoint 1 (shell/fail_reason_recipient.h). Under the command prefix, so a
// worker without it ignores it like any unknown command, and a client that never sends it sees
// the reports alone.
constexpr const char* FAIL_REASON_REQUEST = "IPC_Process_OnDownWantFailReason";

// True when the message is that request with its one 4-byte item; a request without one is
// taken for no request (and, like any unknown name, ignored).
bool ReadFailReasonRequest(const CIPCData& message, std::uint32_t& clientProcess);
