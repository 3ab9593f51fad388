#include "stalled_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct CStalledServer::State {
  int listener = -1;  // the kernel completes the connections; nobody reads them
  ~State() {
    if (listener >= 0) ::close(listener);
  }
};

CStalledServer::CStalledServer() : state(std::make_unique<State>()) {
  state->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (state->listener < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(state->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(state->listener, 8) != 0 ||
      ::getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port = ntohs(address.sin_port);
}

CStalledServer::~CStalledServer() = default;
