// The client's commands to endpoint 4, decoded and carried out on the task manager.
#pragma once

#include <cstdint>

#include "download/down_task_manager.h"
#include "ipc/ipc_channel.h"
#include "protocol/ipc_protocol.h"

// Whether the message's name starts with COMMAND_PREFIX.
bool IsProcessCommand(const CIPCData& message);

// Carries out one of the five commands; any other name is ignored. The reply is always empty.
CIPCData DispatchDownloadCommand(CDownTaskManager& manager, const CIPCData& message);

// True when the message is MSG_WANT_FAIL_REASON (it lasts while the asking process holds
// endpoint 1: shell/fail_reason_recipient.h) with its one 4-byte item; a request without one is
// taken for no request (and, like any unknown name, ignored).
bool ReadFailReasonRequest(const CIPCData& message, std::uint32_t& clientProcess);
