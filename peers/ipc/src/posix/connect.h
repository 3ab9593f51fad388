// Reaching a registered endpoint: the socket "<id>.sock" in the user's endpoint folder. The
// listener must run as this user.
#pragma once

#include "clock.h"
#include "stream.h"

namespace ipc_detail {

class CWaitSet;

enum class ConnectResult { CONNECTED, BUSY, ABSENT, UNKNOWN };

// One attempt. BUSY: a listener is there but its queue of pending connections is full.
// UNKNOWN: this process had no descriptor or memory to find out. peerPid, when given, receives
// the endpoint's process id. notify: the wait set of the thread that will write to the stream.
ConnectResult ConnectEndpoint(unsigned int id, CWaitSet* notify, CStream& stream,
                              unsigned long* peerPid);

// Like ConnectEndpoint, but retries a busy listener until deadline.
bool ConnectEndpointUntil(unsigned int id, Clock::time_point deadline, CWaitSet& notify,
                          CStream& stream);

}  // namespace ipc_detail
