// The worker as a process: the host started from an installed client folder, with a stand-in
// client holding endpoint 1. Each test process gets its own runtime and config folders, so the
// single-instance lock, the IPC endpoints and the forwarding files never meet a real worker's.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipc_channel.h"
#include "param_name.h"
#include "private_folders.h"

// Handed to posix_spawn, so a variable set with setenv before a start reaches the child.
extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Set before any test touches the IPC library.
const CPrivateFolders folders("nuvo-worker-test-");

const fs::path CLIENT = NUVO_CLIENT_DIR;

// Owns one child process. The destructor kills and reaps a child that is still unreaped, so a test
// that stops at a failed ASSERT leaves no process behind to disturb the next one.
class CChild {
 public:
  CChild(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, so they are taken after the last insertion, which
    // could have moved the strings. posix_spawn needs the closing null pointer.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
  }
  ~CChild() {
    // A set status means the child has been reaped. Its pid may then belong to another process, so
    // it must not get a signal.
    if (pid > 0 && !status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The exit code when the child ended within timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms without blocking. The result is kept in status because a child can be
    // reaped just once; later calls return the stored code.
    while (!status) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        // Death by a signal becomes 128 plus its number, as shells report it: SIGKILL gives 137,
        // which cannot pass for the expected exit code 0.
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      // The deadline is tested after waitpid, so a timeout of 0 still looks once. Running depends
      // on that.
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return status;
  }
  bool Running() { return !WaitExit(0ms).has_value(); }
  // Sends the signal without reaping; a later WaitExit or the destructor collects the child.
  void Kill9() { ::kill(pid, SIGKILL); }
  pid_t pid = -1;

 private:
  std::optional<int> status;
};

// Polls until the endpoint's existence equals present, so the same call waits for an endpoint to
// appear or to vanish.
bool WaitForEndpoint(unsigned int id, bool present, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (CIPCChannel::IsExist(id, nullptr) == present) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Returns once endpoint 1 exists, so that a worker started next finds its client. EXPECT is used
// since ASSERT cannot return from a function with a value.
std::unique_ptr<CChild> StartClient() {
  auto client = std::make_unique<CChild>(ENDPOINT_HOLDER, std::vector<std::string>{"1"});
  EXPECT_TRUE(WaitForEndpoint(1, true, 5s));
  return client;
}

std::unique_ptr<CChild> StartWorker(const std::vector<std::string>& args) {
  return std::make_unique<CChild>(CLIENT / "NuvoDownHost", args);
}

TEST(WorkerProcess, RunsWhileTheClientLivesAndEndsSoonAfterItIsKilled) {
  auto client = StartClient();
  auto worker = StartWorker({});  // an empty command line
  ASSERT_TRUE(WaitForEndpoint(4, true, 5s)) << "the worker never registered endpoint 4";
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(worker->Running());
  client->Kill9();
  const auto killed = std::chrono::steady_clock::now();
  auto code = worker->WaitExit(5s);
  ASSERT_TRUE(code.has_value()) << "the worker outlived its client";
  EXPECT_EQ(*code, 0);
  // WaitExit allows 5 s so that a slow end and no end at all fail with different messages; the
  // real limit is these 2.5 s after the kill.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 2500ms);
  EXPECT_TRUE(WaitForEndpoint(4, false, 1s));
}

// Flattens the file into "section.key" entries: CmdLine under [common] becomes "common.CmdLine". A
// line is split at its first '=', so a value may contain more of them, and a repeated key keeps
// its last value.
std::map<std::string, std::string> ReadIni(const fs::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) {
      section = line.substr(1, line.find(']') - 1);
    } else if (auto eq = line.find('='); eq != std::string::npos) {
      values[section + "." + line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return values;
}

// The second worker must leave by itself with code 0 and hand over its arguments in one file,
// while the first keeps running and keeps endpoint 4.
TEST(WorkerProcess, ASecondStartForwardsItsCommandLineAndLeaves) {
  auto client = StartClient();
  auto first = StartWorker({});
  ASSERT_TRUE(WaitForEndpoint(4, true, 5s));
  const fs::path temp = folders.root / "config" / "NuvoGame5" / "temp";
  auto second = StartWorker({"-action:addfw", "two words"});
  auto code = second->WaitExit(5s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(temp)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.starts_with("NuvoGame5CmdLine.ini.")) << name;
  // Two signed 32-bit halves follow.
  std::istringstream halves(name.substr(std::string("NuvoGame5CmdLine.ini.").size()));
  long low = 0;
  long high = 0;
  char dot = 0;
  // Reading a number stops at the dot, which lands in the char. Reaching the end of the text after
  // high shows that nothing follows the second half.
  halves >> low >> dot >> high;
  EXPECT_EQ(dot, '.');
  EXPECT_TRUE(halves.eof());
  auto ini = ReadIni(files[0]);
  // The argument with a blank comes back in quotes, so the forwarded line can be split into the
  // same arguments again.
  EXPECT_EQ(ini["common.CmdLine"], "-action:addfw \"two words\"");
  EXPECT_EQ(ini["common.Show"], "5");
  EXPECT_EQ(ini["common.Flag"], "0");
  EXPECT_TRUE(first->Running());
  EXPECT_TRUE(CIPCChannel::IsExist(4, nullptr));
}

struct ActionCase {
  const char* argument;
  bool endsByItself;
};

class WorkerAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(WorkerAction, OnlyTheExactAddfwActionEndsTheWorker) {
  auto client = StartClient();
  auto worker = StartWorker({GetParam().argument});
  // A worker that should end gets up to 5 s and the wait returns early. One that should stay is
  // watched for the full 1.5 s, because its survival can be shown only by waiting.
  auto code = worker->WaitExit(GetParam().endsByItself ? 5s : 1500ms);
  if (GetParam().endsByItself) {
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
  } else {
    EXPECT_FALSE(code.has_value()) << "the worker ended on " << GetParam().argument;
  }
}

// Both switch spellings count, but name and value must match in case and length: "addfw2" does not
// pass for "addfw".
INSTANTIATE_TEST_SUITE_P(Actions, WorkerAction,
                         ::testing::Values(ActionCase{"-action:addfw", true},
                                           ActionCase{"/action=addfw", true},
                                           ActionCase{"-ACTION:addfw", false},
                                           ActionCase{"-action:ADDFW", false},
                                           ActionCase{"-action:addfw2", false}),
                         [](const auto& info) {
                           return test_names::Indexed(info.index, test_names::Identifier(info.param.argument));
                         });

// A content server that takes connections and never answers: the module fetch then waits.
class CStalledServer {
 public:
  CStalledServer() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0 for bind, so the kernel picks a free one, and getsockname then reads
    // which it was. On failure port stays 0, which the test checks before it goes on.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
  }
  ~CStalledServer() { ::close(listener); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
  int port = 0;

 private:
  int listener = -1;  // the kernel completes the connections; nobody reads them
};

// A client folder without the Thunder module, so that start-up fetches it.
fs::path ClientWithoutModule() {
  // The copy is made on first use and shared by the later cases of this process. Removing the
  // module from a copy keeps CLIENT complete for the other tests.
  const fs::path client = folders.root / "client-without-module";
  if (!fs::exists(client)) {
    fs::copy(CLIENT, client, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(client / "plugin" / "xunlei");
  }
  return client;
}

class WorkerDuringTheModuleFetch : public ::testing::TestWithParam<const char*> {};

TEST_P(WorkerDuringTheModuleFetch, EndsSoonAfterItsClientDies) {
  CStalledServer server;
  ASSERT_NE(server.port, 0);
  ::setenv("NUVO_CONTENT_HOST", server.Host().c_str(), 1);
  auto client = StartClient();
  std::vector<std::string> args;
  // The empty parameter stands for no argument at all; passing it on would give the worker an
  // empty argument instead.
  if (*GetParam() != '\0') args.push_back(GetParam());
  auto worker = std::make_unique<CChild>(ClientWithoutModule() / "NuvoDownHost", args);
  ::unsetenv("NUVO_CONTENT_HOST");
  ASSERT_TRUE(WaitForEndpoint(4, true, 5s)) << "the worker never registered endpoint 4";
  std::this_thread::sleep_for(1500ms);  // well inside the fetch's wait of up to a minute
  // Without this check, a worker that had already ended for another reason, such as a finished
  // "addfw", would look like one that followed its client.
  ASSERT_TRUE(worker->Running());
  client->Kill9();
  // Bounded well below the fetch's minute (two with "addfw"), which it used to sit out.
  auto code = worker->WaitExit(15s);
  ASSERT_TRUE(code.has_value()) << "the worker outlived its client during the module fetch";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(WaitForEndpoint(4, false, 1s));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, WorkerDuringTheModuleFetch,
                         ::testing::Values("", "-action:addfw"),
                         [](const auto& info) {
                           return std::string(*info.param ? "addfw" : "no_action");
                         });

}  // namespace
