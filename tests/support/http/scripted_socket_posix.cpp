/*
 * Implements the socket calls with POSIX descriptors, carried as plain numbers. A listener from
 * Listen goes to WaitReadable and Accept, and the accepted socket to Receive and SendAll. Accepted
 * sockets stay blocking, so the bounded waits come from poll and from per-call flags.
 */
#include "scripted_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace scripted_socket {

Socket Listen(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return NO_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is still zero here, which lets the system pick one; getsockname then writes the
  // picked port back into address.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return NO_SOCKET;
  }
  port = ntohs(address.sin_port);
  return listener;
}

bool WaitReadable(Socket socket, int ms) {
  pollfd waiting{static_cast<int>(socket), POLLIN, 0};
  // Also true when the peer has hung up: Receive then returns at once with 0 or an error.
  return ::poll(&waiting, 1, ms) > 0;
}

Socket Accept(Socket listener) {
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? NO_SOCKET : fd;
}

std::int64_t Receive(Socket socket, char* buffer, std::size_t size) {
  return ::recv(static_cast<int>(socket), buffer, size, 0);
}

bool SendAll(Socket socket, const std::string& bytes, const std::atomic<bool>& stopping) {
  const int fd = static_cast<int>(socket);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (stopping.load()) return false;
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, 50) <= 0) continue;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
    // process; MSG_DONTWAIT keeps a full buffer from blocking past the look at stopping.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void Shutdown(Socket socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void Close(Socket socket) {
  if (socket != NO_SOCKET) ::close(static_cast<int>(socket));
}

}  // namespace scripted_socket
