/*
 * Opens the socket through Winsock and, on failure, passes on the WSAGetLastError code before
 * another call can change it.
 */
#include "socket_open.h"

#include <winsock2.h>

namespace transfer {

curl_socket_t OpenSocket(const curl_sockaddr& address, long& error) {
  const SOCKET opened = ::socket(address.family, address.socktype, address.protocol);
  if (opened == INVALID_SOCKET) {
    error = ::WSAGetLastError();
    return CURL_SOCKET_BAD;
  }
  return opened;
}

}  // namespace transfer
