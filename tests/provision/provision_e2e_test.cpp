// Provisioning with real processes: a client folder without the Thunder module, the loopback
// content server serving the build's XlModule.cab. The worker started with the "addfw" action
// runs its start-up (module check, provisioning, firewall step) and quits; the worker that
// nuvo-client then starts finds the module in order, and its Thunder engine (user agent
// "xldl/1.0") takes an http link. (A command that arrives while a worker still waits for the
// archive is served at once, by whichever engine can be had at that moment.)
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "thunder_module/thunder_module_check.h"
#include "child_process.h"
#include "private_folders.h"
#include "read_all.h"
#include "system_path.h"
#include "test_system.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path CLIENT = test_support::SystemPath(NUVO_CLIENT_DIR);
const char* const HOST = HOST_PROGRAM_NAME;
const char* const CLIENT_PROGRAM = CLIENT_PROGRAM_NAME;

using Environment = std::vector<std::pair<std::string, std::string>>;

using test_support::ReadAll;

const CPrivateFolders folders("nuvo-provision-e2e-");

class CChild {
 public:
  // errors: where standard error goes; empty: the test's own.
  CChild(const std::vector<std::string>& args, const fs::path& output,
         const Environment& environment = {}, const fs::path& errors = {})
      : process({.argv = args,
                 .environment = environment,
                 .output = test_support::ChildOutput::TO_FILE,
                 .outputFile = output,
                 .errorFile = errors}) {}
  // The exit code, or -1 when the child did not end within timeout (it is then killed).
  int Wait(std::chrono::seconds timeout) {
    if (process.WaitFor(timeout)) return process.ExitCode().value_or(-1);
    process.Kill();
    process.WaitFor(timeout);
    return -1;
  }

 private:
  test_support::CChildProcess process;
};

// The file the download fetches, with the user agent of every request for it.
class CFileServer {
 public:
  CFileServer() {
    server.set_keep_alive_max_count(1);
    server.set_mount_point("/files", (folders.root / "www").string());
    server.set_logger([this](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard<std::mutex> lock(mutex);
      agents.push_back(request.get_header_value("User-Agent"));
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(5ms);
  }
  ~CFileServer() {
    server.stop();
    thread.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  std::vector<std::string> Agents() {
    std::lock_guard<std::mutex> lock(mutex);
    return agents;
  }

 private:
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::vector<std::string> agents;
};

int CountArchiveRequests(const fs::path& log) {
  std::istringstream lines(ReadAll(log));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("GET /nuvogame/XlModule.cab", 0) == 0) ++count;
  }
  return count;
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The loopback content server serving a folder, with its request log; name keeps its files
// apart from another one's.
class CContentServer {
 public:
  // delayMs holds back every answer, as a slow server would.
  CContentServer(const fs::path& root, const std::string& name, int delayMs = 0)
      : portFile(folders.root / (name + ".port")),
        log(folders.root / (name + ".log")),
        process({CONTENT_SERVER, "--root", test_support::SystemPath(root).string(), "--port", "0",
                 "--port-file", test_support::SystemPath(portFile).string(), "--delay-ms",
                 std::to_string(delayMs)},
                log) {
    for (int i = 0; i < 500 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(10ms);
    portFileText = ReadAll(portFile);
    port = portFileText.substr(0, portFileText.find_first_of("\r\n"));
  }
  // The port file as written: "PORT\n", on every system.
  std::string PortFileText() const { return portFileText; }
  std::string Port() const { return port; }
  // Where the worker finds it; empty when it did not come up.
  std::string Host() const { return port.empty() ? "" : "127.0.0.1:" + port; }
  int ArchiveRequests() const { return CountArchiveRequests(log); }
  std::string Log() const { return ReadAll(log); }

 private:
  const fs::path portFile;
  const fs::path log;
  std::string portFileText;
  CChild process;
  std::string port;
};

// A client folder of the test's own without plugin/xunlei.
fs::path ClientWithoutModule(const std::string& name) {
  const fs::path client = folders.root / name;
  fs::copy(CLIENT, client, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(client / "plugin" / "xunlei");
  fs::create_directories(client / "plugin");
  return client;
}

// The port file ends in LF alone (a text stream on Windows would write CRLF), and a host that
// carries a stray CR, as one read from such a file would, is refused: the start-up asks no
// server (neither the one named nor the build's default) and goes on at once.
TEST(ProvisionEndToEnd, AContentHostWithAStrayCarriageReturnIsRefusedAndNothingIsAsked) {
  const fs::path empty = folders.root / "stray-cr-content";
  fs::create_directories(empty / "nuvogame");
  CContentServer content(empty, "stray-cr");
  ASSERT_FALSE(content.Host().empty()) << content.Log();
  EXPECT_EQ(content.PortFileText(), content.Port() + "\n");
  const fs::path client = ClientWithoutModule("client-stray-cr");
  const fs::path errors = folders.root / "host-stray-cr.err";
  const auto start = std::chrono::steady_clock::now();
  CChild provision({(client / HOST).string(), "-action:addfw"}, folders.root / "host-stray-cr.out",
                   {{"NUVO_CONTENT_HOST", content.Host() + "\r"}}, errors);
  EXPECT_EQ(provision.Wait(90s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s)
      << "the module-fetch wait ran to its bound";
  EXPECT_EQ(content.ArchiveRequests(), 0) << content.Log();
  EXPECT_FALSE(fs::exists(client / "plugin" / "xunlei"));
  // The log line goes to standard error here; on Windows to the debugger.
  if (!test_support::ON_WINDOWS) {
    EXPECT_NE(ReadAll(errors).find("NUVO_CONTENT_HOST=\"" + content.Host() +
                                   "\\u000D\" is not a host[:port]"),
              std::string::npos)
        << ReadAll(errors);
  }
}

// The request log shows a requested path as decoded, with what a terminal would act on
// (here: clear the screen, ring the bell) written as escapes.
TEST(ProvisionEndToEnd, TheContentServersLogShowsControlCharactersInAPath) {
  const fs::path empty = folders.root / "log-content";
  fs::create_directories(empty / "nuvogame");
  CContentServer content(empty, "log");
  ASSERT_FALSE(content.Host().empty()) << content.Log();
  httplib::Client client("http://" + content.Host());
  const httplib::Result result = client.Get("/nuvogame/%1B%5B2J%07x");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
  // The server logs a request after answering it.
  const std::string line = "GET /nuvogame/\\x1B[2J\\x07x 404";
  std::string log = content.Log();
  for (int wait = 0; wait < 500 && log.find(line) == std::string::npos; ++wait) {
    std::this_thread::sleep_for(10ms);
    log = content.Log();
  }
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find_first_of("\x1B\x07"), std::string::npos) << log;
}

TEST(ProvisionEndToEnd, WithNoArchiveOnTheContentServerTheStartUpAsksThreeTimesAndEnds) {
  const fs::path empty = folders.root / "empty-content";
  fs::create_directories(empty / "nuvogame");
  CContentServer content(empty, "no-archive");
  ASSERT_FALSE(content.Host().empty()) << content.Log();
  const fs::path client = ClientWithoutModule("client-no-archive");
  const auto start = std::chrono::steady_clock::now();
  CChild provision({(client / HOST).string(), "-action:addfw"}, folders.root / "host-404.out",
                   {{"NUVO_CONTENT_HOST", content.Host()}});
  EXPECT_EQ(provision.Wait(90s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s)
      << "the module-fetch wait ran to its bound";
  // A fetch that fails is tried three times in all, then the start-up goes on without it.
  EXPECT_EQ(content.ArchiveRequests(), 3) << content.Log();
  // Nothing was unpacked from an answer that held no archive.
  EXPECT_FALSE(fs::exists(client / "plugin" / "xunlei"));
}

// The files of the module as the build installs it, compared with a client folder's.
void ExpectTheInstalledModuleIn(const fs::path& client) {
  for (const auto& entry : fs::recursive_directory_iterator(CLIENT / "plugin" / "xunlei")) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), CLIENT);
    ASSERT_TRUE(fs::exists(client / relative)) << relative << " was not installed";
    EXPECT_EQ(ReadAll(client / relative), ReadAll(entry.path())) << relative;
  }
}

// The firewall step ran for the companion of this client folder. On Windows the list is the
// system's own, behind COM (Wine's objects are stubs: the firewall COM test covers that step),
// and the setting goes to the user's application-data folder, which every run shares.
void ExpectTheFirewallStepFor(const fs::path& client) {
  if (test_support::ON_WINDOWS) return;
  const std::string store =
      ReadAll(folders.root / "config" / "NuvoFirewall" / "authorized-applications");
  const std::string companion =
      (client / "plugin" / "xunlei" / "download" / "MiniThunderPlatform.exe").string();
  EXPECT_NE(store.find(companion + "\tMiniThunderPlatform.exe\t-1\t0\t2\n"), std::string::npos)
      << store;
  const std::string settings =
      ReadAll(folders.root / "config" / "NuvoGame5" / "data" / "NuvoGame.ini");
  EXPECT_NE(settings.find("xlfirewall=1"), std::string::npos) << settings;
}

// As the installer runs it: "-action:addfw", no client on endpoint 1 at any moment, and a
// content server slow to answer. The watchdog asks the worker to quit from its first tick on;
// the fetch still runs to its end (it may take up to a minute), then the firewall step.
TEST(ProvisionEndToEnd, TheInstallersAddfwWithNoClientWaitsForASlowServerAndInstallsTheModule) {
  const fs::path archive = fs::path(NUVO_CONTENT_ROOT) / "nuvogame" / "XlModule.cab";
  ASSERT_TRUE(fs::exists(archive)) << "the build packs " << archive;
  const fs::path client = ClientWithoutModule("client-installer");
  CContentServer content(NUVO_CONTENT_ROOT, "slow-content", 4000);
  ASSERT_FALSE(content.Host().empty()) << content.Log();
  CChild provision({(client / HOST).string(), "-action:addfw"}, folders.root / "installer.out",
                   {{"NUVO_CONTENT_HOST", content.Host()}});
  EXPECT_EQ(provision.Wait(90s), 0);
  EXPECT_EQ(content.ArchiveRequests(), 1) << content.Log();
  ExpectTheInstalledModuleIn(client);
  ExpectTheFirewallStepFor(client);
}

TEST(ProvisionEndToEnd, AClientWithoutTheModuleIsProvisionedAndTheThunderEngineDownloads) {
  const fs::path archive = fs::path(NUVO_CONTENT_ROOT) / "nuvogame" / "XlModule.cab";
  ASSERT_TRUE(fs::exists(archive)) << "the build packs " << archive;
  const fs::path versionFolder = CLIENT / NUVO_HOST_VERSION;
  if (!CheckThunderModule(U16(versionFolder.string() + "/"))) {
    GTEST_SKIP() << "the installed client folder's Thunder module does not pass the module check"
                    " yet, so no Thunder engine can be made from the unpacked archive either";
  }

  const fs::path client = ClientWithoutModule("client");
  CContentServer content(NUVO_CONTENT_ROOT, "content");
  ASSERT_FALSE(content.Host().empty()) << content.Log();
  const Environment environment{{"NUVO_CONTENT_HOST", content.Host()}};

  CFileServer files;
  std::string content_bytes(2 * 1024 * 1024 + 5, '\0');
  std::mt19937 random(11);
  for (auto& c : content_bytes) c = static_cast<char>(random());
  std::ofstream(folders.root / "www" / "game.bin", std::ios::binary) << content_bytes;
  const fs::path save = folders.root / "save" / "game.bin";

  const auto start = std::chrono::steady_clock::now();
  CChild provision({(client / HOST).string(), "-action:addfw"}, folders.root / "host.out",
                   environment);
  EXPECT_EQ(provision.Wait(90s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s)
      << "the module-fetch wait ran to its bound";
  EXPECT_EQ(content.ArchiveRequests(), 1) << content.Log();

  CChild download({(client / CLIENT_PROGRAM).string(), "--client-dir",
                   test_support::SystemPath(client).string(), "download",
                   files.Url("/files/game.bin"), save.string(), "--json"},
                  folders.root / "client.out", environment);
  const int exitCode = download.Wait(90s);
  EXPECT_EQ(exitCode, 0) << ReadAll(folders.root / "client.out");
  EXPECT_EQ(ReadAll(save), content_bytes);
  EXPECT_EQ(content.ArchiveRequests(), 1) << "the module is in order: no second fetch";
  const std::vector<std::string> agents = files.Agents();
  ASSERT_FALSE(agents.empty());
  for (const std::string& agent : agents) EXPECT_EQ(agent, "xldl/1.0");

  // The module as the build installs it, and it passes the check where it now is.
  ExpectTheInstalledModuleIn(client);
  EXPECT_TRUE(CheckThunderModule(U16((client / NUVO_HOST_VERSION).string() + "/")));
  ExpectTheFirewallStepFor(client);
}

}  // namespace
