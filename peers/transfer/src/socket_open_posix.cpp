#include "socket_open.h"

#include <sys/socket.h>

#include <cerrno>

namespace transfer {

curl_socket_t OpenSocket(const curl_sockaddr& address, long& error) {
  // Not inherited by the programs the process starts.
  const int fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
  if (fd < 0) {
    error = errno;
    return CURL_SOCKET_BAD;
  }
  return fd;
}

}  // namespace transfer
