// The credentials of the process at the other end of a local socket.
#pragma once

namespace ipc_detail {

// Whether the process at the other end of socket fd runs as this user; also the process id.
bool IsPeerSameUser(int fd, unsigned long* peerPid = nullptr);

}  // namespace ipc_detail
