/*
 * Serves loopback connections one at a time on a single background thread: accept, read the
 * request head, send the fixed response, close. The constructor is already listening and knows its
 * port before the thread starts, so a client may connect as soon as it returns. The destructor
 * raises an atomic flag and joins, and the loop checks that flag between connections.
 */
#include "canned_response_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace test_support {

namespace {

// Bounds how long an idle loop takes to notice the stopping flag.
constexpr int POLL_MS = 50;
constexpr std::size_t MAX_REQUEST_BYTES = 64 * 1024;

class CSocket {
 public:
  explicit CSocket(int fd) : fd(fd) {}
  ~CSocket() {
    if (fd >= 0) ::close(fd);
  }
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;
  int Get() const { return fd; }

 private:
  int fd;
};

// Reads the request's head (the fixture ignores it) so that the client does not see a reset.
void ReadHead(int fd) {
  std::string head;
  char buffer[4096];
  // The blank line may arrive split over two reads, so all the text gathered so far is searched.
  while (head.size() < MAX_REQUEST_BYTES && head.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a client that hung up an error return here, where SIGPIPE would end the
    // test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

struct CCannedResponseServer::State {
  CSocket listener{::socket(AF_INET, SOCK_STREAM, 0)};
};

CCannedResponseServer::CCannedResponseServer(std::string response)
    : response(std::move(response)), state(std::make_unique<State>()) {
  const int fd = state->listener.Get();
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left 0, so the system picks a free one and getsockname reads it back. On failure
  // the port member stays 0 and no thread starts.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port = ntohs(address.sin_port);
  thread = std::thread([this] { Serve(); });
}

CCannedResponseServer::~CCannedResponseServer() {
  stopping = true;
  if (thread.joinable()) thread.join();
}

void CCannedResponseServer::Serve() {
  while (!stopping) {
    pollfd ready{state->listener.Get(), POLLIN, 0};
    if (::poll(&ready, 1, POLL_MS) <= 0) continue;
    CSocket connection(::accept(state->listener.Get(), nullptr, nullptr));
    if (connection.Get() < 0) continue;
    ++requests;
    ReadHead(connection.Get());
    SendAll(connection.Get(), response);
    ::shutdown(connection.Get(), SHUT_WR);
  }
}

}  // namespace test_support
