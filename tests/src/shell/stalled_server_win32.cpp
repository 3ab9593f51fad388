#include "stalled_server.h"

#include <winsock2.h>

struct CStalledServer::State {
  bool started = false;
  SOCKET listener = INVALID_SOCKET;  // the system completes the connections; nobody reads them
  ~State() {
    if (listener != INVALID_SOCKET) ::closesocket(listener);
    if (started) ::WSACleanup();
  }
};

CStalledServer::CStalledServer() : state(std::make_unique<State>()) {
  WSADATA data{};
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  state->started = true;
  state->listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (state->listener == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(state->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(state->listener, 8) != 0 ||
      ::getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port = ntohs(address.sin_port);
}

CStalledServer::~CStalledServer() = default;
