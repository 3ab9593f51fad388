// Local stream sockets: connecting to and listening on an endpoint, peer credentials, and
// sending and receiving with deadlines. Every socket is non-blocking and close-on-exec.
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

// Sends every byte before deadline. BROKEN: the connection is gone (the peer closed it).
IoResult SendAll(int fd, const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline,
                 std::size_t& sent);

// Waits until fd is readable or deadline passes.
IoResult WaitReadable(int fd, Clock::time_point deadline);

}  // namespace ipc_detail
