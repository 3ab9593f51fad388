/*
 * The Winsock form of the server: a background thread accepts a connection, reads the request
 * head, sends the fixed bytes and closes, then turns to the next. Winsock is started before the
 * listening socket is made and released after it is closed. The listener is ready before the
 * thread runs, and the destructor sets the atomic flag and joins before the state goes away.
 */
#include "canned_response_server.h"

#include <winsock2.h>

#include <string_view>

namespace test_support {

namespace {

// The longest an idle loop sleeps before it looks at the stopping flag again.
constexpr int POLL_MS = 50;
constexpr std::size_t MAX_REQUEST_BYTES = 64 * 1024;

class CSocket {
 public:
  explicit CSocket(SOCKET handle) : handle(handle) {}
  ~CSocket() {
    if (handle != INVALID_SOCKET) ::closesocket(handle);
  }
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;
  SOCKET Get() const { return handle; }

 private:
  SOCKET handle;
};

// Pairs WSACleanup with a successful WSAStartup only, since Winsock counts the two calls.
class CWinsock {
 public:
  CWinsock() {
    WSADATA data{};
    started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~CWinsock() {
    if (started) ::WSACleanup();
  }
  CWinsock(const CWinsock&) = delete;
  CWinsock& operator=(const CWinsock&) = delete;

 private:
  bool started = false;
};

// Reads the request's head (the fixture ignores it) so that the client does not see a reset.
void ReadHead(SOCKET handle) {
  std::string head;
  char buffer[4096];
  while (head.size() < MAX_REQUEST_BYTES && head.find("\r\n\r\n") == std::string::npos) {
    WSAPOLLFD ready{handle, POLLRDNORM, 0};
    if (::WSAPoll(&ready, 1, 5000) <= 0) return;
    const int n = ::recv(handle, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
}

// send may take only part of the bytes, so the view shrinks by what was taken until it is empty;
// an error drops the rest.
void SendAll(SOCKET handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(handle, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// Member order matters: winsock is constructed first and destroyed last, so both socket creation
// and closesocket happen while Winsock is up.
struct CCannedResponseServer::State {
  CWinsock winsock;
  CSocket listener{::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
};

CCannedResponseServer::CCannedResponseServer(std::string response)
    : response(std::move(response)), state(std::make_unique<State>()) {
  const SOCKET handle = state->listener.Get();
  if (handle == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // Binding with port 0 lets the system choose a free port, which getsockname then writes into
  // address.
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(handle, 16) != 0 ||
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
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
    WSAPOLLFD ready{state->listener.Get(), POLLRDNORM, 0};
    if (::WSAPoll(&ready, 1, POLL_MS) <= 0) continue;
    CSocket connection(::accept(state->listener.Get(), nullptr, nullptr));
    if (connection.Get() == INVALID_SOCKET) continue;
    // Counted before the head is read, so a connection that sends nothing still counts.
    ++requests;
    ReadHead(connection.Get());
    SendAll(connection.Get(), response);
    ::shutdown(connection.Get(), SD_SEND);
  }
}

}  // namespace test_support
