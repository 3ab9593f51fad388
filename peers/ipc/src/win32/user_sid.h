// Who a process runs as: the user SID in its token. Every pipe connection is checked with it in
// both directions, since a pipe name alone proves nothing about who made it.
#pragma once

#include <string>
#include <vector>

#include "windows_sdk.h"

namespace ipc_detail {

// This process's user SID, and its text ("S-1-5-21-..."); empty when it cannot be read.
const std::vector<BYTE>& OwnUserSid();
const std::wstring& OwnUserSidText();

// Whether the token's user is sid. False when the token cannot be read.
bool TokenUserIs(HANDLE token, const void* sid);

// Whether process pid runs as the user sid. False when the process cannot be opened or its
// token read: a peer that cannot be checked is not trusted.
bool ProcessRunsAs(DWORD pid, const void* sid);

}  // namespace ipc_detail
