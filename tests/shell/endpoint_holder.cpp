// Holds an IPC endpoint and pumps messages until killed: a stand-in for the platform client in
// tests of the worker's lifetime.
#include <cstdlib>

#include "ipc/ipc_channel.h"
#include "platform/message_loop_frame.h"

namespace {
class CIgnoreAll : public IIPCHandler {
 public:
  CIPCData OnReceive(const CIPCData&) override { return CIPCData(nullptr); }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  CIgnoreAll handler;
  CIPCChannel channel;
  if (!channel.Register(static_cast<unsigned int>(std::atoi(argv[1])), &handler)) return 1;
  platform::CMessageLoop loop;
  return loop.Run();
}
