// The named-pipe transport's own calls, beyond what stream.h, listener.h, wait_set.h and
// endpoint_claim.h declare for both systems: for its files and for the suite that tests it.
#pragma once

#include <string>

#include "listener.h"
#include "stream.h"
#include "unique_handle.h"
#include "wait_set.h"
#include "windows_sdk.h"

namespace ipc_detail {

// A stream over one end of a connected pipe; serverEnd: the endpoint's end (its peer is a
// client).
CStream PipeStream(CUniqueHandle pipe, bool serverEnd);
// For a CWaitSet: keeps a read outstanding, and tells whether a wait must not block because
// something is ready now (input for forReading, room for forWriting, or a broken pipe).
bool ReadyNow(CStream& stream, bool forReading, bool forWriting);
// Whether the outstanding read failed: the peer is gone.
bool ReadFailed(CStream& stream);

// The listener of an endpoint whose claim made its first pipe instance.
CListener PipeListener(std::wstring pipeName, CUniqueHandle firstInstance);
// Whether a client is connected and waits to be accepted.
bool ConnectionWaiting(CListener& listener);
// A new instance of the pipe, readable and writable by the user only.
CUniqueHandle MakePipeInstance(const std::wstring& name, SECURITY_ATTRIBUTES* security,
                               bool first);

// Ties a pipe handle to the wait set's port, before any I/O is started on it.
bool TieToPort(CWaitSet& waitSet, HANDLE handle);

enum class ClaimCheck { HELD, NOT_HELD, UNKNOWN };

// Whether endpoint id is registered by a process of this user in this session: its lock exists
// and the user owns it. A pipe of the endpoint's name proves nothing, since any user may make
// one once the endpoint is gone and keep it busy; a lock that another user made in this session
// is not the user's. UNKNOWN: this process had no handle or memory to find out.
ClaimCheck CheckClaim(unsigned int id);

}  // namespace ipc_detail
