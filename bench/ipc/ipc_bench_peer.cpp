// The receiving process of the IPC benchmarks: ipc_bench_peer <id>
// Counts what it receives; "sync" replies with the count so far, "ping" replies empty.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ipc/ipc_channel.h"
#include "platform/message_loop.h"

namespace {

class CSink : public IIPCHandler {
 public:
  CIPCData OnReceive(const CIPCData& message) override {
    IPC::CReader reader(message);
    const char* name = "";
    reader.Read(name);
    if (std::strcmp(name, "sync") == 0) {
      CIPCData reply;
      IPC::CWriter(reply).Write(received);
      return reply;
    }
    if (std::strcmp(name, "ping") != 0) ++received;
    return CIPCData(nullptr);
  }
  unsigned int received = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  CSink sink;
  CIPCChannel channel;
  if (!channel.Register(static_cast<unsigned int>(std::strtoul(argv[1], nullptr, 10)), &sink)) {
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  platform::MSG msg;
  while (platform::GetMessage(&msg)) platform::DispatchMessage(&msg);
  return 0;
}
