// Local stream sockets: connecting to and listening on an endpoint, peer credentials, and
// waiting with deadlines. Every socket is non-blocking and close-on-exec.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "unique_fd.h"

namespace ipc_detail {

using Clock = std::chrono::steady_clock;

enum class ConnectResult { CONNECTED, BUSY, ABSENT, UNKNOWN };

// Connects to the socket at path. BUSY: a listener is there but its queue of pending
// connections is full. UNKNOWN: this process had no descriptor or memory to find out. The
// listener must belong to this user.
ConnectResult ConnectEndpoint(const std::string& path, CUniqueFd& fd, unsigned long* peerPid);

// Like ConnectEndpoint, but retries a busy listener until deadline.
bool ConnectEndpointUntil(const std::string& path, Clock::time_point deadline, CUniqueFd& fd);

// A listening socket bound to path (which must not exist), readable by the user only.
bool ListenEndpoint(const std::string& path, CUniqueFd& fd);

// Whether the process at the other end runs as this user.
bool IsPeerSameUser(int fd);

enum class IoResult { DONE, TIMEOUT, BROKEN };

// The poll timeout that ends at wakeAt (-1, no end, for time_point::max()).
int PollTimeoutMs(Clock::time_point now, Clock::time_point wakeAt);

// Waits until fd is readable or deadline passes.
IoResult WaitReadable(int fd, Clock::time_point deadline);

}  // namespace ipc_detail
