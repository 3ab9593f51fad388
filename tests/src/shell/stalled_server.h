// A content server that takes connections and never answers: a module fetch against it waits.
// One implementation per system (stalled_server_posix.cpp, stalled_server_win32.cpp).
#pragma once

#include <memory>
#include <string>

class CStalledServer {
 public:
  CStalledServer();
  ~CStalledServer();
  CStalledServer(const CStalledServer&) = delete;
  CStalledServer& operator=(const CStalledServer&) = delete;

  // The loopback port it listens on; 0 when it could not listen.
  int Port() const { return port; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

 private:
  struct State;
  std::unique_ptr<State> state;
  int port = 0;
};
