// Reaching a registered endpoint, on either transport: the socket "<id>.sock" in the user's
// endpoint folder (posix/connect_posix.cpp) or the named pipe
// \\.\pipe\nuvo-ipc-<SID>-s<session>-<id> (win32/connect_win32.cpp). The process that serves it
// must run as this user.
#pragma once

#include "clock.h"
#include "stream.h"

namespace ipc_detail {

class CWaitSet;

enum class ConnectResult { CONNECTED, BUSY, ABSENT, UNKNOWN };

// One attempt. BUSY: the endpoint is there but cannot take a connection now (a socket's queue of
// pending connections is full; every instance of a pipe is taken while its lock is this user's:
// a busy pipe without the user's lock is ABSENT). UNKNOWN: this process had no descriptor, handle
// or memory to find out. peerPid, when given, receives the endpoint's process id. notify: the
// wait set of the thread that will write to the stream (null: none is needed).
ConnectResult ConnectEndpoint(unsigned int id, CWaitSet* notify, CStream& stream,
                              unsigned long* peerPid);

// Like ConnectEndpoint, but retries a busy endpoint until deadline.
bool ConnectEndpointUntil(unsigned int id, Clock::time_point deadline, CWaitSet& notify,
                          CStream& stream);

}  // namespace ipc_detail
