// Reaching a registered endpoint: its named pipe \\.\pipe\nuvo-ipc-<SID>-s<session>-<id>. The
// process that serves it must run as this user.
#pragma once

#include "clock.h"
#include "stream.h"

namespace ipc_detail {

class CWaitSet;

enum class ConnectResult { CONNECTED, BUSY, ABSENT, UNKNOWN };

// One attempt. BUSY: the endpoint is registered (its lock is this user's) but every instance of
// its pipe is taken; a busy pipe without the user's lock is ABSENT. UNKNOWN: this process had no
// handle or memory to find out. peerPid, when given, receives the endpoint's process id.
// notify: the wait set of the thread that will write to the stream (null: none is needed).
ConnectResult ConnectEndpoint(unsigned int id, CWaitSet* notify, CStream& stream,
                              unsigned long* peerPid);

// Like ConnectEndpoint, but waits for a busy pipe until deadline.
bool ConnectEndpointUntil(unsigned int id, Clock::time_point deadline, CWaitSet& notify,
                          CStream& stream);

}  // namespace ipc_detail
