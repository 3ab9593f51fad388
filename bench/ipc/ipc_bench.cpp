// IPC between two processes: one-way Post throughput with 200-byte messages, and the round trip
// of Send. The receiving process is ipc_bench_peer, started here with a private endpoint folder.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/ipc_channel.h"

// Times messages sent from this process to a spawned peer. main starts the peer under an id taken
// from its own pid, waits on a pipe until the peer says it is ready, and then lends its channel to
// the benchmarks through g_channel. The benchmarks therefore work only while main's inner block is
// active.
extern char** environ;

namespace {

unsigned int g_peerId = 0;
CIPCChannel* g_channel = nullptr;

CIPCData Named(const char* name) {
  CIPCData data;
  IPC::CWriter(data).Write(name);
  return data;
}

// Everything posted so far has been handled once this returns.
unsigned int Sync() {
  CIPCData reply;
  // Stays 0 when Send fails.
  unsigned int count = 0;
  if (g_channel->Send(g_peerId, Named("sync"), reply, 30000)) IPC::CReader(reply).Read(count);
  return count;
}

void BM_PostOneWay200(benchmark::State& state) {
  constexpr int BATCH = 1000;
  std::vector<unsigned char> payload(200, 0x5A);
  CIPCData message;
  IPC::CWriter writer(message);
  // A name other than "sync" or "ping" makes the peer count the message and send no content back.
  writer.Write("b");
  writer.Write(payload.data(), static_cast<int>(payload.size()));
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i) {
      if (!g_channel->Post(g_peerId, message)) state.SkipWithError("Post failed");
    }
    // One round trip is spread over the 1000 posts before it, so it adds little to the time per
    // message.
    Sync();  // counts delivery to the handler, not only hand-over to the system
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
  // Counts payload only, 200,000 bytes per iteration, without the name or any framing.
  state.SetBytesProcessed(state.iterations() * BATCH * 200);
}
// Wall-clock time is needed because the handling happens in the peer, whose CPU time isn't charged
// to this process.
BENCHMARK(BM_PostOneWay200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendRoundTrip(benchmark::State& state) {
  CIPCData ping = Named("ping");
  CIPCData reply;
  for (auto _ : state) {
    if (!g_channel->Send(g_peerId, ping, reply, 5000)) state.SkipWithError("Send failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/ipc_bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  ::setenv("XDG_RUNTIME_DIR", pattern, 1);
  // Gives ids from 1000 to 10999; pid 54321 becomes 5321.
  g_peerId = 1000 + static_cast<unsigned int>(::getpid() % 10000);

  int out[2];
  if (::pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The peer's stdout becomes the write end of the pipe.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string id = std::to_string(g_peerId);
  char* peerArgs[] = {const_cast<char*>(IPC_BENCH_PEER), id.data(), nullptr};
  pid_t peer = 0;
  int rc = ::posix_spawn(&peer, IPC_BENCH_PEER, &actions, nullptr, peerArgs, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char ready[16] = {};
  // The parent has closed its own write end, so a peer that dies silently yields end of file here
  // instead of a read that blocks forever.
  if (rc != 0 || ::read(out[0], ready, sizeof ready - 1) <= 0) {
    std::fprintf(stderr, "ipc_bench: the peer did not start\n");
    return 1;
  }

  int result = 0;
  {
    // The block destroys the channel before the peer is killed and the folder is removed.
    CIPCChannel channel;
    g_channel = &channel;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      result = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    g_channel = nullptr;
  }
  ::kill(peer, SIGKILL);
  ::waitpid(peer, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return result;
}
