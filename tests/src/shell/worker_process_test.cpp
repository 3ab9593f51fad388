// The worker as a process: the host started from an installed client folder, with a stand-in
// client holding endpoint 1. Each test process gets its own runtime and config folders, so the
// single-instance lock, the IPC endpoints and the forwarding files never meet a real worker's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "ipc/ipc_channel.h"
#include "param_name.h"
#include "platform/known_folders.h"
#include "private_folders.h"
#include "stalled_server.h"
#include "test_system.h"

#ifdef _WIN32
#include "platform/types.h"
#include "platform/win32/windows_api.h"  // the Win32 API
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Set before any test touches the IPC library.
const CPrivateFolders folders("nuvo-worker-test-");

const fs::path CLIENT = NUVO_CLIENT_DIR;
const char* const HOST = HOST_PROGRAM_NAME;

using Environment = std::vector<std::pair<std::string, std::string>>;

// A started program; a signal's exit code is the shell's (128 + its number).
class CChild {
 public:
  CChild(const fs::path& program, const std::vector<std::string>& args,
         const Environment& environment = {})
      : process(test_support::ChildSpec{.argv = Arguments(program, args),
                                        .environment = environment}) {}
  // The exit code when the child ended within timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
    if (!process.WaitFor(timeout)) return std::nullopt;
    return process.ExitCode().value_or(128 + process.EndingSignal());
  }
  bool Running() { return process.Running(); }
  void Kill9() { process.Kill(); }

 private:
  static std::vector<std::string> Arguments(const fs::path& program,
                                            const std::vector<std::string>& args) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  test_support::CChildProcess process;
};

bool WaitForEndpoint(unsigned int id, bool present, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (CIPCChannel::IsExist(id, nullptr) == present) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::unique_ptr<CChild> StartClient() {
  auto client = std::make_unique<CChild>(ENDPOINT_HOLDER, std::vector<std::string>{"1"});
  EXPECT_TRUE(WaitForEndpoint(1, true, 5s));
  return client;
}

std::unique_ptr<CChild> StartWorker(const std::vector<std::string>& args) {
  return std::make_unique<CChild>(CLIENT / HOST, args);
}

TEST(WorkerProcess, RunsWhileTheClientLivesAndEndsSoonAfterItIsKilled) {
  auto client = StartClient();
  auto worker = StartWorker({});  // an empty command line
  ASSERT_TRUE(WaitForEndpoint(4, true, 5s)) << "the worker never registered endpoint 4";
  // Past the watchdog's first tick: a worker that quits with its client alive ends here.
  EXPECT_FALSE(worker->WaitExit(1500ms).has_value()) << "the worker ended while its client lived";
  client->Kill9();
  const auto killed = std::chrono::steady_clock::now();
  auto code = worker->WaitExit(5s);
  ASSERT_TRUE(code.has_value()) << "the worker outlived its client";
  EXPECT_EQ(*code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 2500ms);
  EXPECT_TRUE(WaitForEndpoint(4, false, 1s));
}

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

// The user's application-data folder is the private config folder on Linux; Windows has no
// variable for it, so there it is the user's own and may hold files of earlier runs.
fs::path WorkerTempFolder() {
  const fs::path temp = fs::path(platform::GetAppDataFolder()) / "NuvoGame5" / "temp";
  fs::create_directories(temp);
  return temp;
}

std::set<fs::path> FilesIn(const fs::path& folder) {
  std::set<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.insert(e.path());
  return files;
}

TEST(WorkerProcess, ASecondStartForwardsItsCommandLineAndLeaves) {
  const fs::path temp = WorkerTempFolder();
  if (!test_support::ON_WINDOWS) {
    EXPECT_EQ(temp, folders.root / "config" / "NuvoGame5" / "temp");
  }
  const std::set<fs::path> before = FilesIn(temp);
  auto client = StartClient();
  auto first = StartWorker({});
  ASSERT_TRUE(WaitForEndpoint(4, true, 5s));
  auto second = StartWorker({"-action:addfw", "two words"});
  auto code = second->WaitExit(5s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  std::vector<fs::path> files;
  for (const auto& file : FilesIn(temp)) {
    if (!before.contains(file)) files.push_back(file);
  }
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.starts_with("NuvoGame5CmdLine.ini.")) << name;
  // Two signed 32-bit halves follow.
  std::istringstream halves(name.substr(std::string("NuvoGame5CmdLine.ini.").size()));
  long low = 0;
  long high = 0;
  char dot = 0;
  halves >> low >> dot >> high;
  EXPECT_EQ(dot, '.');
  EXPECT_TRUE(halves.eof());
  auto ini = ReadIni(files[0]);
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
  auto code = worker->WaitExit(GetParam().endsByItself ? 5s : 1500ms);
  if (GetParam().endsByItself) {
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
  } else {
    EXPECT_FALSE(code.has_value()) << "the worker ended on " << GetParam().argument;
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, WorkerAction,
                         ::testing::Values(ActionCase{"-action:addfw", true},
                                           ActionCase{"/action=addfw", true},
                                           ActionCase{"-ACTION:addfw", false},
                                           ActionCase{"-action:ADDFW", false},
                                           ActionCase{"-action:addfw2", false}),
                         [](const auto& info) {
                           return test_names::Indexed(info.index, test_names::Identifier(info.param.argument));
                         });

// A client folder without the Thunder module, so that start-up fetches it.
fs::path ClientWithoutModule() {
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
  ASSERT_NE(server.Port(), 0);
  auto client = StartClient();
  std::vector<std::string> args;
  if (*GetParam() != '\0') args.push_back(GetParam());
  auto worker = std::make_unique<CChild>(ClientWithoutModule() / HOST, args,
                                         Environment{{"NUVO_CONTENT_HOST", server.Host()}});
  ASSERT_TRUE(WaitForEndpoint(4, true, 5s)) << "the worker never registered endpoint 4";
  // Well inside the fetch's wait of up to a minute.
  ASSERT_FALSE(worker->WaitExit(1500ms).has_value()) << "the worker ended while its client lived";
  client->Kill9();
  const auto killed = std::chrono::steady_clock::now();
  // Bounded well below the fetch's minute (two with "addfw"), which it used to sit out.
  auto code = worker->WaitExit(15s);
  ASSERT_TRUE(code.has_value()) << "the worker outlived its client during the module fetch";
  EXPECT_EQ(*code, 0);
  // The watchdog's next tick ends the fetch, and with "addfw" its second one at once.
  const auto took = std::chrono::steady_clock::now() - killed;
  std::printf("worker gone %lld ms after its client\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(WaitForEndpoint(4, false, 1s));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, WorkerDuringTheModuleFetch,
                         ::testing::Values("", "-action:addfw"),
                         [](const auto& info) {
                           return std::string(*info.param ? "addfw" : "no_action");
                         });

#ifdef _WIN32
// The single-instance mutex is the session's object of the window class's name, without a
// prefix: a program that opens that name finds the running worker, and a mutex of that name
// that another program holds makes a new worker the second instance.
TEST(WorkerProcess, TheInstanceMutexIsTheSessionsObjectOfTheWindowClassName) {
  const wchar_t* const NAME = L"NuvoGame5_DownProcess_Wnd";
  {
    auto client = StartClient();
    auto worker = StartWorker({});
    ASSERT_TRUE(WaitForEndpoint(4, true, 5s)) << "the worker never registered endpoint 4";
    HANDLE opened = ::OpenMutexW(SYNCHRONIZE, FALSE, NAME);
    EXPECT_NE(opened, nullptr) << "the running worker's mutex is not found by its name";
    if (opened != nullptr) ::CloseHandle(opened);
    client->Kill9();
    ASSERT_TRUE(worker->WaitExit(5s).has_value());
  }
  HANDLE held = ::CreateMutexW(nullptr, TRUE, NAME);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a worker is left";
  auto client = StartClient();
  auto second = StartWorker({});
  auto code = second->WaitExit(5s);
  ::CloseHandle(held);
  ASSERT_TRUE(code.has_value()) << "a worker ran beside the mutex's holder";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(CIPCChannel::IsExist(4, nullptr));
}
#endif

}  // namespace
