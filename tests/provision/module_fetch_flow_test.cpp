// The provisioning run as the worker makes it: the real process object, process window,
// task manager, HTTP library and cabinet iterator, against a loopback content server. The
// module folder is the one beside this test executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "http/nuvo_game_http.h"
#include "provision_test_support.h"
#include "shell/down_process.h"
#include "thunder_module/module_archive_completion.h"
#include "thunder_module/module_fetch.h"

namespace {

using namespace provision_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const PrivateFolders& folders = Folders();

// Short bounds keep the suite fast; the rules do not depend on the length.
constexpr DWORD SHORT_LIMIT_MS = 1500;
constexpr DWORD LONG_LIMIT_MS = 20000;

fs::path ModuleFolder() {
  const std::u16string folder = GetModuleFolder();
  return fs::path(std::string(folder.begin(), folder.end()));
}

std::string ModuleArchive() {
  return MakeStoredCabinet({{"xldl.dll", std::string(5000, 'x')},
                            {"download\\MiniThunderPlatform.exe", std::string(70000, 'm')},
                            {"download\\zlib1.dll", "zlib"}});
}

// The client's endpoint, there from the start as when the platform client starts the worker.
class CClientEndpoint : public IIPCHandler {
 public:
  CClientEndpoint() { channel.Register(1, this); }
  ~CClientEndpoint() { channel.Unregister(); }
  CIPCData OnReceive(const CIPCData&) override { return CIPCData(nullptr); }

 private:
  CIPCChannel channel;
};

class ModuleFetchFlow : public ::testing::Test {
 protected:
  CClientEndpoint client;
  // ctest runs each case in its own process, possibly at once, and they all share the module
  // folder beside this executable: a lock file keeps them apart.
  void SetUp() override {
    fs::create_directories(ModuleFolder().parent_path());
    lock = ::open((ModuleFolder().parent_path() / ".provision-tests.lock").c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    fs::remove_all(ModuleFolder());
  }
  void TearDown() override {
    StopWorker();
    fs::remove_all(ModuleFolder());
    if (lock >= 0) ::close(lock);
    SetModuleFetchTimeLimit(MODULE_FETCH_TIME_LIMIT_MS);
    ::unsetenv("NUVO_CONTENT_HOST");
  }

  // Starts the worker's process object as RunProcess does and returns how long InitInstance
  // (and with it the module-fetch wait) took.
  std::chrono::milliseconds StartWorker(CContentServer& server, DWORD limit) {
    ::setenv("NUVO_CONTENT_HOST", server.Host().c_str(), 1);
    SetModuleFetchTimeLimit(limit);
    process = std::make_unique<CDownProcess>(nullptr, u"", 0);
    const auto start = Clock::now();
    process->InitInstance();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }

  void StopWorker() {
    if (!process) return;
    process->ExitInstance();
    process.reset();
  }

  std::unique_ptr<CDownProcess> process;
  int lock = -1;
};

TEST_F(ModuleFetchFlow, AFailedDownloadIsRetriedAndTheArchiveEndsTheWaitAtOnce) {
  CContentServer server({Answer::FAIL, Answer::ARCHIVE}, ModuleArchive());
  const auto waited = StartWorker(server, LONG_LIMIT_MS);
  EXPECT_LT(waited, 10s);
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_EQ(server.LastHeader("Cookie"), "<none>");  // "Cookie:" removes the header
  EXPECT_EQ(ReadAll(ModuleFolder() / "xldl.dll"), std::string(5000, 'x'));
  EXPECT_EQ(ReadAll(ModuleFolder() / "download" / "MiniThunderPlatform.exe"),
            std::string(70000, 'm'));
  EXPECT_EQ(process->GetWindow().GetFetchAttempts(), 2);
  // The body went through one temporary file, which is gone.
  EXPECT_TRUE(fs::is_empty(folders.root / "tmp"));
  EXPECT_FALSE(server.WaitForRequests(3, 300ms)) << "fetched again after the archive came";
  EXPECT_EQ(server.Requests(), 2);
  StopWorker();
}

TEST_F(ModuleFetchFlow, ThreeFailedDownloadsAndTheFourthMessageEndsTheWait) {
  CContentServer server({Answer::FAIL}, "");
  const auto waited = StartWorker(server, LONG_LIMIT_MS);
  EXPECT_LT(waited, 10s);
  EXPECT_EQ(server.Requests(), 3);
  EXPECT_EQ(process->GetWindow().GetFetchAttempts(), 3);
  EXPECT_FALSE(fs::exists(ModuleFolder()));
  StopWorker();
}

// An archive that cannot be unpacked asks for no further attempt: the wait runs to its bound.
struct UnpackableCase {
  const char* name;
  std::string archive;
};

class UnpackableArchive : public ModuleFetchFlow,
                          public ::testing::WithParamInterface<UnpackableCase> {};

TEST_P(UnpackableArchive, LeavesTheWaitToItsBound) {
  CContentServer server({Answer::ARCHIVE}, GetParam().archive);
  const auto waited = StartWorker(server, SHORT_LIMIT_MS);
  EXPECT_GE(waited, std::chrono::milliseconds(SHORT_LIMIT_MS - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(SHORT_LIMIT_MS + 3000));
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_TRUE(fs::is_empty(folders.root / "tmp"));
  StopWorker();
}

std::string Truncated(std::string cab) {
  cab.resize(cab.size() - 20000);
  return cab;
}

std::string Garbage() {
  std::string cab = ModuleArchive();
  for (std::size_t i = 0; i < 8; ++i) cab[i] ^= 0x5A;
  return cab;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackableArchive,
    ::testing::Values(
        UnpackableCase{"PartOfACabinetSet",
                       MakeStoredCabinet({{"xldl.dll", "x"}}, CabOptions{true})},
        UnpackableCase{"Truncated", Truncated(ModuleArchive())},
        UnpackableCase{"NotACabinet", Garbage()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleFetchFlow, ARequestThatNeverCompletesLeavesTheWaitToItsBoundAndShutsDownClean) {
  CContentServer server({Answer::HANG}, ModuleArchive());
  const auto waited = StartWorker(server, SHORT_LIMIT_MS);
  EXPECT_GE(waited, std::chrono::milliseconds(SHORT_LIMIT_MS - 50));
  EXPECT_EQ(server.Requests(), 1);
  const auto start = Clock::now();
  StopWorker();  // shuts the HTTP library down with the request in flight
  EXPECT_LT(Clock::now() - start, 3s);
  // The answer that now arrives reaches nobody: nothing is unpacked.
  server.Release();
  const auto until = Clock::now() + 300ms;
  while (!fs::exists(ModuleFolder() / "xldl.dll") && Clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(fs::exists(ModuleFolder() / "xldl.dll")) << "the late answer was unpacked";
}

}  // namespace
