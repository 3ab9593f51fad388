/*
 * Maps Winsock codes to the shared SocketError values; running out of socket buffers (WSAENOBUFS)
 * counts as NO_DESCRIPTORS too, and a code without a case becomes OTHER.
 */
#include "socket_error.h"

#include <winsock2.h>

namespace xldl {

SocketError ClassifySocketError(long code) {
  switch (code) {
    case 0: return SocketError::NONE;
    case WSAECONNREFUSED: return SocketError::REFUSED;
    case WSAETIMEDOUT: return SocketError::TIMED_OUT;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH: return SocketError::UNREACHABLE;
    case WSAECONNRESET: return SocketError::RESET;
    case WSAEMFILE:
    case WSAENOBUFS: return SocketError::NO_DESCRIPTORS;
    default: return SocketError::OTHER;
  }
}

}  // namespace xldl
