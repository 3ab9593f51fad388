/*
 * Asks the kernel for the peer's credentials and compares its user id with this process's
 * effective one; peerPid is written only on a match.
 */
#include "peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace ipc_detail {

bool IsPeerSameUser(int fd, unsigned long* peerPid) {
  ucred credentials;
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials || credentials.uid != ::geteuid()) {
    return false;
  }
  if (peerPid != nullptr) *peerPid = static_cast<unsigned long>(credentials.pid);
  return true;
}

}  // namespace ipc_detail
