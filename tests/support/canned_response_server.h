// A loopback HTTP server that answers every request with the same bytes and closes the
// connection: the bytes are the fixture, for a server whose answer no HTTP library would write
// (a status line with control characters in its phrase). One implementation per system.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace test_support {

class CCannedResponseServer {
 public:
  explicit CCannedResponseServer(std::string response);
  ~CCannedResponseServer();
  CCannedResponseServer(const CCannedResponseServer&) = delete;
  CCannedResponseServer& operator=(const CCannedResponseServer&) = delete;

  // The loopback port; 0 when it could not listen.
  int Port() const { return port; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  int Requests() const { return requests.load(); }

 private:
  struct State;
  void Serve();

  std::string response;
  std::unique_ptr<State> state;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> requests{0};
  std::thread thread;
};

}  // namespace test_support
