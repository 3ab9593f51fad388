#include "ipc_test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "environment_override.h"
#include "platform/thread_identity.h"
#include "temp_folder.h"

namespace ipc_test {
namespace {

struct CRuntimeDir {
  CRuntimeDir() : folder("ipc_tests."), path(folder.Path().string()) {
    test_support::SetEnvironment("XDG_RUNTIME_DIR", path);
  }
  test_support::CTempFolder folder;
  std::string path;
};

}  // namespace

const std::string& RuntimeDir() {
  static CRuntimeDir dir;
  return dir.path;
}

std::string EndpointDir() { return RuntimeDir() + "/nuvo-ipc"; }

unsigned int NextId() {
  RuntimeDir();  // every endpoint of a test lives in the test's own folder
  static std::atomic<unsigned int> next{0};
  return 1000 + static_cast<unsigned int>(platform::GetCurrentProcessId() % 10000) * 64 + next++ % 64;
}

namespace {

test_support::ChildSpec PeerSpec(const std::vector<std::string>& args) {
  RuntimeDir();  // the child inherits $XDG_RUNTIME_DIR
  test_support::ChildSpec spec{.argv = {IPC_TEST_PEER}, .output = test_support::ChildOutput::PIPE};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  return spec;
}

}  // namespace

CPeerProcess::CPeerProcess(const std::vector<std::string>& args) : process(PeerSpec(args)) {
  if (!process.Started()) throw std::runtime_error("the peer process could not be started");
}

CPeerProcess::~CPeerProcess() {
  Kill();
  Wait(5000);
}

std::string CPeerProcess::ReadLine(int timeoutMs) {
  return process.ReadLine(std::chrono::milliseconds(timeoutMs));
}

int CPeerProcess::Wait(int timeoutMs) {
  if (!process.WaitFor(std::chrono::milliseconds(timeoutMs))) return -1;
  return process.ExitCode().value_or(-1);
}

void CPeerProcess::Kill() { process.Kill(); }

std::unique_ptr<CPeerProcess> StartServer(unsigned int id, const std::vector<std::string>& limits) {
  std::vector<std::string> args{"serve", std::to_string(id)};
  args.insert(args.end(), limits.begin(), limits.end());
  auto peer = std::make_unique<CPeerProcess>(args);
  if (peer->ReadLine(5000) != "ready") return nullptr;
  return peer;
}

bool QueryStats(CIPCChannel& channel, unsigned int id, ServerStats& stats) {
  CIPCData request;
  IPC::CWriter(request).Write("stats");
  CIPCData reply;
  if (!channel.Send(id, request, reply, 5000)) return false;
  IPC::CReader reader(reply);
  return reader.Read(stats.handled) && reader.Read(stats.inOrder) &&
         reader.Read(stats.onLoopThread) && reader.EndOfData();
}

}  // namespace ipc_test
