// Test plumbing: a private endpoint folder for the test process and its children, the peer
// process, and a thread that runs a message loop.
#pragma once

#include <sys/types.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "ipc/ipc_channel.h"
#include "ipc_local_endpoint.h"
#include "platform/event.h"
#include "platform/types.h"

namespace ipc_test {

// The folder $XDG_RUNTIME_DIR points at for this test process (made on first use).
const std::string& RuntimeDir();
// The endpoint folder inside it.
std::string EndpointDir();
// An endpoint id no other test of this process uses.
unsigned int NextId();

// The peer executable, started with arguments; killed (SIGKILL) and reaped on destruction.
class CPeerProcess {
 public:
  explicit CPeerProcess(const std::vector<std::string>& args);
  ~CPeerProcess();
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;

  pid_t Pid() const { return static_cast<pid_t>(process.Id()); }
  // Reads the peer's first output line, waiting at most timeoutMs.
  std::string ReadLine(int timeoutMs);
  // Waits for the peer to end; its exit code, or -1 on signal or timeout.
  int Wait(int timeoutMs);
  void Kill();

 private:
  test_support::CChildProcess process;
};

// A "serve <id>" peer that has registered, with the given limit options ("max-connections=3").
std::unique_ptr<CPeerProcess> StartServer(unsigned int id,
                                          const std::vector<std::string>& limits = {});

// The "stats" reply of a server peer.
struct ServerStats {
  int handled = -1;
  int inOrder = -1;
  int onLoopThread = -1;
};
bool QueryStats(CIPCChannel& channel, unsigned int id, ServerStats& stats);

}  // namespace ipc_test
