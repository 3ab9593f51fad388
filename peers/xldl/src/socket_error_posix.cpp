/*
 * Maps errno values to SocketError in one switch; 0 is NONE, and a code without a case of its own
 * becomes OTHER instead of failing.
 */
#include "socket_error.h"

#include <cerrno>

namespace xldl {

SocketError ClassifySocketError(long code) {
  switch (code) {
    case 0: return SocketError::NONE;
    case ECONNREFUSED: return SocketError::REFUSED;
    case ETIMEDOUT: return SocketError::TIMED_OUT;
    case ENETUNREACH:
    case EHOSTUNREACH: return SocketError::UNREACHABLE;
    case ECONNRESET: return SocketError::RESET;
    case EMFILE:
    case ENFILE: return SocketError::NO_DESCRIPTORS;
    default: return SocketError::OTHER;
  }
}

}  // namespace xldl
