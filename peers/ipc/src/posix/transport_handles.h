// What the transport's objects hold on POSIX (local sockets); stream.h, listener.h, wait_set.h
// and endpoint_claim.h declare the objects once for both systems.
#pragma once

#include <poll.h>

#include <string>
#include <vector>

#include "unique_fd.h"

namespace ipc_detail {

// The connected socket.
using StreamHandle = CUniqueFd;

struct ListenerHandle {
  CUniqueFd fd;       // the listening socket
  CUniqueFd spareFd;  // held back for taking a connection while descriptors run out
};

struct WaitSetHandle {
  CUniqueFd signalFd;       // an eventfd
  std::vector<pollfd> fds;  // [0] the signal, [1] the listener when there is one
};

struct ClaimHandle {
  std::string socketPath;
  CUniqueFd lockFd;
};

}  // namespace ipc_detail
