// The other process in the IPC tests.
//
//   ipc_test_peer serve <id> [<limit>=<n>...] registers id, prints "ready", runs a message loop;
//                                            limits: max-connections, per-process,
//                                            partial-timeout-ms, reply-backlog, inbox, and
//                                            fd-room (after
//                                            registering, the descriptor limit leaves room
//                                            for n more)
//   ipc_test_peer post <ownId> <target> <n>  registers ownId, posts n "item" messages to target
//   ipc_test_peer hold <target> <n>          opens n connections to target that send nothing,
//                                            prints "held", and keeps them until killed
//
// Messages the server understands (first item the name):
//   "echo" ...          replies with the message itself
//   "seq" <int>         checks that the numbers arrive counting up from 0
//   "sleep" <int ms>    sleeps in the handler
//   "stats"             replies <int handled> <int in order> <int all on the loop thread>
//                       (handled counts every message before this one, stats excluded)
//   "quit"              ends the message loop
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "channel_limits.h"
#include "connect.h"
#include "ipc/ipc_channel.h"
#include "ipc_peer_descriptors.h"
#include "ipc_test_messages.h"
#include "platform/message_loop.h"

namespace {

class CServer : public IIPCHandler {
 public:
  CIPCData OnReceive(const CIPCData& message) override {
    if (platform::GetCurrentThreadId() != loopThread) allOnLoopThread = false;
    IPC::CReader reader(message);
    const char* name = "";
    reader.Read(name);
    std::string n = name;
    if (n == "stats") {
      CIPCData reply;
      IPC::CWriter writer(reply);
      writer.Write(handled);
      writer.Write(inOrder ? 1 : 0);
      writer.Write(allOnLoopThread ? 1 : 0);
      return reply;
    }
    ++handled;
    if (n == "echo") return message;
    int value = 0;
    if (n == "seq") {
      if (!reader.Read(value) || value != nextSeq) inOrder = false;
      nextSeq = value + 1;
    } else if (n == "sleep" && reader.Read(value)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(value));
    } else if (n == "quit") {
      platform::PostQuitMessage(0);
    }
    return CIPCData(nullptr);
  }

  DWORD loopThread = platform::GetCurrentThreadId();
  int handled = 0;
  int nextSeq = 0;
  bool inOrder = true;
  bool allOnLoopThread = true;
};

int Serve(unsigned int id, int argc, char** argv) {
  ipc_detail::ChannelLimits limits;
  long fdRoom = -1;
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    std::size_t eq = option.find('=');
    long value = std::strtol(option.c_str() + eq + 1, nullptr, 10);
    std::string name = option.substr(0, eq);
    if (name == "max-connections") limits.maxConnections = static_cast<std::size_t>(value);
    if (name == "per-process") limits.maxConnectionsPerProcess = static_cast<std::size_t>(value);
    if (name == "partial-timeout-ms") limits.partialFrameTimeout = std::chrono::milliseconds(value);
    if (name == "reply-backlog") limits.maxReplyBacklog = static_cast<std::size_t>(value);
    if (name == "inbox") limits.maxInboxBytes = static_cast<std::size_t>(value);
    if (name == "fd-room") fdRoom = value;
  }
  ipc_detail::SetChannelLimits(limits);
  CServer server;
  CIPCChannel channel;
  if (!channel.Register(id, &server)) {
    std::printf("register failed\n");
    return 2;
  }
  if (fdRoom >= 0 && !ipc_test::LeaveDescriptorRoom(fdRoom)) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  platform::MSG msg;
  while (platform::GetMessage(&msg)) platform::DispatchMessage(&msg);
  channel.Unregister();
  return 0;
}

int Post(unsigned int ownId, unsigned int target, int count) {
  CIPCChannel channel;
  CServer unused;
  if (!channel.Register(ownId, &unused)) return 2;
  for (int i = 0; i < count; ++i) {
    if (!channel.Post(target, ipc_test::MakeItemMessage(i))) return 1;
  }
  return 0;
}

// Connections that wait in the listener's queue count as made: the kernel takes them.
int Hold(unsigned int target, int count) {
  std::vector<ipc_detail::CStream> held(static_cast<std::size_t>(count));
  for (auto& stream : held) {
    if (ipc_detail::ConnectEndpoint(target, nullptr, stream, nullptr) !=
        ipc_detail::ConnectResult::CONNECTED) {
      return 1;
    }
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  auto arg = [&](int i) { return static_cast<unsigned int>(std::strtoul(argv[i], nullptr, 10)); };
  if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) return Serve(arg(2), argc, argv);
  if (argc == 5 && std::strcmp(argv[1], "post") == 0) {
    return Post(arg(2), arg(3), static_cast<int>(arg(4)));
  }
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    return Hold(arg(2), static_cast<int>(arg(3)));
  }
  std::fprintf(stderr, "usage: ipc_test_peer serve <id> [<limit>=<n>...] | post <ownId> <target> <n> | "
                       "hold <target> <n>\n");
  return 64;
}
