/*
 * Implements the socket calls on Winsock, casting between its SOCKET handles and the interface's
 * signed number. Listen must come first, since it starts the library that the other calls rely on;
 * its listener then goes to WaitReadable and Accept, and the accepted socket to Receive and
 * SendAll.
 */
#include "scripted_socket.h"

#include <winsock2.h>

namespace scripted_socket {

namespace {

// Winsock is started once for the process, on the first listener, and left running.
bool WinsockStarted() {
  // A function's static is initialised once even when threads race here, and a failed start is
  // remembered, not retried.
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET Native(Socket socket) { return static_cast<SOCKET>(socket); }

}  // namespace

Socket Listen(int& port) {
  if (!WinsockStarted()) return NO_SOCKET;
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return NO_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  // Binding with port zero lets the system choose, and getsockname reads the choice back.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(listener);
    return NO_SOCKET;
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(listener);
}

bool WaitReadable(Socket socket, int ms) {
  WSAPOLLFD waiting{Native(socket), POLLRDNORM, 0};
  return ::WSAPoll(&waiting, 1, ms) > 0;
}

// Accepted sockets do not block, so that a send waits for room a look at a time.
Socket Accept(Socket listener) {
  const SOCKET accepted = ::accept(Native(listener), nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return NO_SOCKET;
  u_long nonBlocking = 1;
  ::ioctlsocket(accepted, FIONBIO, &nonBlocking);
  return static_cast<Socket>(accepted);
}

// An accepted socket does not block, so with nothing to read yet this returns a negative value
// just as an error does; wait with WaitReadable first.
std::int64_t Receive(Socket socket, char* buffer, std::size_t size) {
  return ::recv(Native(socket), buffer, static_cast<int>(size), 0);
}

bool SendAll(Socket socket, const std::string& bytes, const std::atomic<bool>& stopping) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (stopping.load()) return false;
    WSAPOLLFD room{Native(socket), POLLWRNORM, 0};
    // No room within 50 ms, or a failed poll, leads back to the look at stopping, which bounds how
    // long a stalled client can hold the loop.
    if (::WSAPoll(&room, 1, 50) <= 0) continue;
    const int n = ::send(Native(socket), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) return false;
    // A send may take only part of the bytes; the next round goes on from there.
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void Shutdown(Socket socket) { ::shutdown(Native(socket), SD_BOTH); }

void Close(Socket socket) {
  if (socket != NO_SOCKET) ::closesocket(Native(socket));
}

}  // namespace scripted_socket
