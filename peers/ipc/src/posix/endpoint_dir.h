// Where endpoints live: a folder private to the user, $XDG_RUNTIME_DIR/nuvo-ipc, else
// /tmp/nuvo-ipc-<uid>. The folder is accepted only when it is a real folder (not a symbolic
// link) owned by the user with mode 0700, so no other user can reach or replace an endpoint.
#pragma once

#include <sys/un.h>

#include <string>

namespace ipc_detail {

// The checked folder; creates it when create is set. False, with the reason as the failure text,
// when it is missing or fails a check.
bool GetEndpointDir(bool create, std::string& dir);

// Whether path fits a local socket address; otherwise false with the path and the limit as the
// failure text.
bool CheckSocketPathLength(const std::string& path);

// The local socket address of path; false, as CheckSocketPathLength, when it does not fit.
bool MakeSocketAddress(const std::string& path, sockaddr_un& address);

// "<dir>/<id>.sock" and "<dir>/<id>.lock".
std::string SocketPath(const std::string& dir, unsigned int id);
std::string LockPath(const std::string& dir, unsigned int id);

}  // namespace ipc_detail
