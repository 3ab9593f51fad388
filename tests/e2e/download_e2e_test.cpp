// Downloads through every real piece: nuvo-client, the host, the worker, an engine and its
// library, against a loopback HTTP server in this process.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "canned_response_server.h"
#include "child_process.h"
#include "fifo_guard.h"
#include "ipc/ipc_channel.h"
#include "private_folders.h"
#include "read_all.h"
#include "shell_command.h"
#include "system_path.h"
#include "test_system.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path CLIENT = test_support::SystemPath(NUVO_CLIENT_DIR);
const char* const CLIENT_PROGRAM = CLIENT_PROGRAM_NAME;

// Text as a JSON string holds it (Windows paths have backslashes).
std::string JsonText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

const CPrivateFolders folders("nuvo-e2e-");

// The fixed seed gives the same bytes for the same size on every run, and the random look of the
// data makes a lost or misplaced block show when files are compared.
std::string MakeContent(std::size_t size) {
  std::string data(size, '\0');
  std::mt19937 random(7);
  for (auto& c : data) c = static_cast<char>(random());
  return data;
}

using test_support::ReadAll;

class CLoopbackServer {
 public:
  CLoopbackServer() {
    server.set_mount_point("/files", (folders.root / "www").string());
    server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      std::lock_guard lock(agentsMutex);
      agents.push_back(req.get_header_value("User-Agent"));
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
    });
    // The same files, slowly (or slower still, for a command from a second client to arrive
    // in time), with ranges, counting what is sent, in all and for each request.
    for (const auto& [route, pause] : {std::pair{"/slow/(.*)", 5ms}, std::pair{"/crawl/(.*)", 40ms}}) {
      server.Get(route, [this, pause = pause](const httplib::Request& req, httplib::Response& res) {
        // Only the files there: the Relay library asks for a torrent beside each one.
        if (!fs::is_regular_file(folders.root / "www" / req.matches[1].str())) {
          res.status = 404;
          return;
        }
        auto data =
            std::make_shared<std::string>(ReadAll(folders.root / "www" / req.matches[1].str()));
        auto served = std::make_shared<ServedRequest>();
        served->range = req.get_header_value("Range");
        {
          std::lock_guard lock(requestsMutex);
          requests.push_back(served);
        }
        res.set_header("ETag", "\"e2e\"");
        res.set_content_provider(
            data->size(), "application/octet-stream",
            [this, data, served, pause](std::size_t offset, std::size_t length,
                                        httplib::DataSink& sink) {
              const std::size_t n = std::min<std::size_t>(length, 32 * 1024);
              std::this_thread::sleep_for(pause);
              sentBytes += n;
              served->sent += n;
              return sink.write(data->data() + offset, n);
            });
      });
    }
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(5ms);
  }
  ~CLoopbackServer() {
    server.stop();
    thread.join();
  }
  std::atomic<std::size_t> sentBytes{0};
  // A request of the counting routes: its Range header (empty without one) and what was sent
  // for it so far.
  struct ServedRequest {
    std::string range;
    std::atomic<std::size_t> sent{0};
  };
  std::size_t RequestCount() {
    std::lock_guard lock(requestsMutex);
    return requests.size();
  }
  // The requests from number first on, in the order they came.
  std::vector<std::shared_ptr<ServedRequest>> RequestsFrom(std::size_t first) {
    std::lock_guard lock(requestsMutex);
    return {requests.begin() + static_cast<std::ptrdiff_t>(std::min(first, requests.size())),
            requests.end()};
  }
  std::vector<std::string> Agents() {
    std::lock_guard lock(agentsMutex);
    return agents;
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

 private:
  httplib::Server server;
  std::mutex agentsMutex;
  std::vector<std::string> agents;
  std::mutex requestsMutex;
  std::vector<std::shared_ptr<ServedRequest>> requests;
  std::thread thread;
  int port = 0;
};

// Each client here should start a worker of its own: one left by an earlier test of this
// process would take the command (it serves any client that holds endpoint 1 in time).
void WaitUntilNoWorkerIsLeft() {
  // After ten seconds the wait ends without a failure and the caller goes on; tests that depend on
  // the worker being gone assert it themselves.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (CIPCChannel::IsExist(4, nullptr) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
}

struct RunResult {
  // Stays -1 when the client could not be started, was killed at the timeout or died from a
  // signal.
  int exitCode = -1;
  std::string output;
};

RunResult RunClient(const std::vector<std::string>& args, std::chrono::seconds timeout,
                    const std::string& runtimeDir = "", const std::string& extraEnv = "") {
  WaitUntilNoWorkerIsLeft();
  const fs::path out = folders.root / "client.out";
  test_support::ChildSpec spec{.argv = {(CLIENT / CLIENT_PROGRAM).string()},
                               .output = test_support::ChildOutput::TO_FILE,
                               .outputFile = out};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  if (!runtimeDir.empty()) spec.environment.emplace_back("XDG_RUNTIME_DIR", runtimeDir);
  if (const auto equals = extraEnv.find('='); equals != std::string::npos) {
    spec.environment.emplace_back(extraEnv.substr(0, equals), extraEnv.substr(equals + 1));
  }
  test_support::CChildProcess child(spec);
  RunResult result;
  if (!child.WaitFor(timeout)) return result;  // killed as it goes
  result.exitCode = child.ExitCode().value_or(-1);
  result.output = ReadAll(out);
  return result;
}

// A client run in the background.
class CClientProcess {
 public:
  explicit CClientProcess(const std::vector<std::string>& args) : process(Spec(args)) {}
  // The exit code, or -1 when it has not ended within timeout or a signal ended it.
  int Wait(std::chrono::seconds timeout) {
    return process.WaitFor(timeout) ? process.ExitCode().value_or(-1) : -1;
  }
  std::int64_t Pid() const { return process.Id(); }

 private:
  static test_support::ChildSpec Spec(const std::vector<std::string>& args) {
    WaitUntilNoWorkerIsLeft();
    test_support::ChildSpec spec{.argv = {(CLIENT / CLIENT_PROGRAM).string()},
                                 .output = test_support::ChildOutput::DISCARD};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    return spec;
  }
  test_support::CChildProcess process;
};

// A one-shot command from a second client while another runs (so a worker is there); its exit
// code, or -1 when it did not end in time.
int RunOneShotCommand(const std::vector<std::string>& args) {
  test_support::ChildSpec spec{.argv = {(CLIENT / CLIENT_PROGRAM).string()},
                               .output = test_support::ChildOutput::DISCARD};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  test_support::CChildProcess child(spec);
  return child.WaitFor(30s) ? child.ExitCode().value_or(-1) : -1;
}

// Polls every 5 ms. The condition is tested before the clock, so it gets at least one try, and one
// that already holds returns true without sleeping.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The link for a file of the loopback server, for one engine: a web link goes to the Thunder
// engine; a relay link, without "http://" in it, to the peer-to-peer engine alone.
std::string LinkFor(const CLoopbackServer& server, const std::string& path, bool relay) {
  std::string link = server.Url(path);
  if (relay) link.replace(0, std::string("http://").size(), "relay://");
  return link;
}

// How a download in progress is cut short, on which engine, and the client's exit code that
// follows.
enum class Cut {
  CTRL_C,         // the client stops the task and says so
  STOP_COMMAND,   // a second client's "stop ID"; the first reports the stop
  WORKER_KILLED,  // the client notices that the worker has ended
};

struct Interruption {
  const char* name;  // also the task's id for the stop command
  bool relay;        // the peer-to-peer engine, else the Thunder engine
  Cut cut;
  int clientExit;
};

class InterruptedDownload : public ::testing::TestWithParam<Interruption> {};

// Where an engine's record says an interrupted single-connection download goes on from: the
// Relay library's unbroken run (the first line of ".mem"), the Thunder SDK's working file's
// length; -1 when there is no record.
std::int64_t RecordedOffset(const fs::path& save, bool relay) {
  if (!relay) {
    std::error_code error;
    const auto size = fs::file_size(save.string() + ".td", error);
    return error ? -1 : static_cast<std::int64_t>(size);
  }
  std::ifstream memory(save.string() + ".mem");
  std::int64_t run = -1;
  return memory >> run ? run : -1;
}

TEST_P(InterruptedDownload, TheSameCommandResumesWithoutFetchingAgain) {
  const Interruption& way = GetParam();
  if (test_support::ON_WINDOWS && way.cut == Cut::CTRL_C) {
    GTEST_SKIP() << "Windows sends Ctrl-C only to every process of a console at once, and Wine "
                    "refuses Ctrl-Break to one child's process group";
  }
  CLoopbackServer server;
  const std::size_t size = 6 * 1024 * 1024;
  const std::string content = MakeContent(size);
  const std::string file = std::string(way.name) + ".bin";
  std::ofstream(folders.root / "www" / file, std::ios::binary) << content;
  const fs::path save = folders.root / "save" / file;
  const std::string route = way.cut == Cut::STOP_COMMAND ? "/crawl/" : "/slow/";
  std::vector<std::string> args{"download", LinkFor(server, route + file, way.relay), save.string(),
                                "--json"};
  // The stop command names the task; the others resume by the id made from link and path.
  if (way.cut == Cut::STOP_COMMAND) args.insert(args.end(), {"--id", way.name});
  {
    CClientProcess client(args);
    ASSERT_TRUE(WaitFor([&] { return server.sentBytes > 1024 * 1024; }, 30s));
    switch (way.cut) {
      case Cut::CTRL_C:
        ASSERT_TRUE(test_support::InterruptProcess(client.Pid()));
        break;
      case Cut::STOP_COMMAND:
        ASSERT_EQ(RunOneShotCommand({"stop", way.name}), 0);
        break;
      case Cut::WORKER_KILLED: {
        unsigned long worker = 0;
        ASSERT_TRUE(CIPCChannel::IsExist(4, &worker));
        ASSERT_NE(worker, 0u);
        ASSERT_TRUE(test_support::KillProcess(worker));
        break;
      }
    }
    EXPECT_EQ(client.Wait(20s), way.clientExit);
  }
  if (way.relay) {
    // The library's resume state stays beside the target.
    EXPECT_TRUE(fs::exists(save.string() + ".P2P"));
  } else {
    // The Thunder engine keeps what it has in "<save path>.td" until every byte is there.
    EXPECT_FALSE(fs::exists(save)) << "an incomplete file at the save path";
    EXPECT_TRUE(fs::exists(save.string() + ".td"));
  }
  ASSERT_TRUE(WaitFor([] { return !CIPCChannel::IsExist(4, nullptr); }, 10s));
  const std::size_t firstRun = server.sentBytes;
  const std::int64_t recorded = RecordedOffset(save, way.relay);
  ASSERT_GT(recorded, 0) << "nothing recorded to resume from";
  const std::size_t firstResumed = server.RequestCount();
  RunResult r = RunClient(args, 90s);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(ReadAll(save) == content) << "the saved file differs from the served one";
  // Only what the resumed run asked for counts: a killed worker's connection may stay open in
  // Wine's server after the kill, and the server goes on sending into it.
  const auto resumed = server.RequestsFrom(firstResumed);
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(resumed.front()->range, "bytes=" + std::to_string(recorded) + "-")
      << "the resume does not go on from what was recorded";
  std::size_t refetched = 0;
  for (const auto& request : resumed) refetched += request->sent;
  std::printf("first run sent %zu bytes, recorded %lld; the resume fetched %zu bytes; %zu sent in "
              "all\n",
              firstRun, static_cast<long long>(recorded), refetched, server.sentBytes.load());
  EXPECT_LT(refetched, size) << "the resume started over";
  // What the engine kept beside the save path is gone once every byte is there.
  const std::vector<std::string> sideFiles =
      way.relay ? std::vector<std::string>{".P2P", ".mem", ".trt"} : std::vector<std::string>{".td"};
  for (const std::string& side : sideFiles) EXPECT_FALSE(fs::exists(save.string() + side)) << side;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, InterruptedDownload,
    ::testing::Values(
        Interruption{"thunder_ctrl_c", false, Cut::CTRL_C, 130},
        Interruption{"thunder_stop_command", false, Cut::STOP_COMMAND, 6},
        Interruption{"thunder_worker_killed", false, Cut::WORKER_KILLED, 1},
        Interruption{"relay_ctrl_c", true, Cut::CTRL_C, 130},
        Interruption{"relay_stop_command", true, Cut::STOP_COMMAND, 6},
        Interruption{"relay_worker_killed", true, Cut::WORKER_KILLED, 1}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

TEST(DownloadEndToEnd, AFileArrivesIntactAndTheReportsSayFinished) {
  CLoopbackServer server;
  const std::string content = MakeContent(3 * 1024 * 1024 + 17);
  std::ofstream(folders.root / "www" / "game.bin", std::ios::binary) << content;
  const fs::path save = folders.root / "save" / "game.bin";
  RunResult r = RunClient({"download", server.Url("/files/game.bin"), save.string(), "--json"},
                          60s);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(ReadAll(save) == content) << "the saved file differs from the served one";
  // The last report is the finished one, for this path.
  EXPECT_NE(r.output.find("\"task_status\":4"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(JsonText(save.string())), std::string::npos);
}

TEST(DownloadEndToEnd, ADownloadLimitHoldsTheTransferToIt) {
  // Only the Thunder engine takes a speed limit.
  CLoopbackServer server;
  const std::string content = MakeContent(1024 * 1024);
  std::ofstream(folders.root / "www" / "limited.bin", std::ios::binary) << content;
  const fs::path save = folders.root / "save" / "limited.bin";
  const auto started = std::chrono::steady_clock::now();
  RunResult r = RunClient({"download", server.Url("/files/limited.bin"), save.string(), "--json",
                           "--limit", "256"},
                          60s);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(ReadAll(save) == content) << "the saved file differs from the served one";
  // 1 MiB at 256 KiB/s takes four seconds; loopback without a limit takes well under one.
  EXPECT_GE(took, 3s) << "the limit did not hold";
}

TEST(DownloadEndToEnd, ARelayLinkRunsOnThePeerToPeerEngine) {
  CLoopbackServer server;
  const std::string content = MakeContent(1024 * 1024 + 5);
  std::ofstream(folders.root / "www" / "relay.bin", std::ios::binary) << content;
  const fs::path save = folders.root / "save" / "relay.bin";
  // Without "http://" in it, the link is for the peer-to-peer engine alone.
  std::string link = server.Url("/files/relay.bin");
  // Only the first seven characters are replaced; address and path stay, so the link still points
  // at this server.
  link.replace(0, std::string("http://").size(), "relay://");
  RunResult r = RunClient({"download", link, save.string(), "--json"}, 60s);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(ReadAll(save) == content) << "the saved file differs from the served one";
  // Reported like any task, with the link as the client gave it.
  EXPECT_NE(r.output.find("\"url\":\"" + link + "\""), std::string::npos) << r.output;
  // The finished report is complete, whenever the last progress query ran.
  const std::string finished = "{\"percent\":100.0,";
  // Progress is the first key of a report, so this text matches only the start of one. The search
  // takes in the whole output, wherever the finished report stands.
  EXPECT_NE(r.output.rfind(finished), std::string::npos) << r.output;
  // Side files hold resume state and have no use once the file is complete, so none may stay
  // behind.
  for (const char* side : {".P2P", ".mem", ".trt"}) {
    EXPECT_FALSE(fs::exists(save.string() + side)) << side;
  }
}

TEST(DownloadEndToEnd, WithoutTheThunderModuleAWebLinkGoesUnchangedToThePeerToPeerEngine) {
  CLoopbackServer server;
  const std::string content = MakeContent(512 * 1024 + 3);
  std::ofstream(folders.root / "www" / "p2p.bin", std::ios::binary) << content;
  // A client folder without plugin/xunlei whose content server is not there: provisioning gives
  // up at once and the Thunder engine is never made.
  const fs::path client = folders.root / "client-without-module";
  // The module is removed from a copy. Links are copied as links, so the copy keeps the layout of
  // the original.
  fs::copy(CLIENT, client, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(client / "plugin" / "xunlei");
  const fs::path save = folders.root / "save" / "p2p.bin";
  const std::string url = server.Url("/files/p2p.bin");
  // The content host is set to a loopback port where no server is expected, so the removed module
  // cannot be fetched again.
  RunResult r = RunClient({"--client-dir", client.string(), "download", url, save.string(),
                           "--json"},
                          90s, "", "NUVO_CONTENT_HOST=127.0.0.1:9");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(ReadAll(save) == content) << "the saved file differs from the served one";
  EXPECT_NE(r.output.find("\"url\":\"" + url + "\""), std::string::npos) << r.output;
  const std::vector<std::string> agents = server.Agents();
  // Without this check an empty list would pass the loop below and prove nothing.
  ASSERT_FALSE(agents.empty());
  // Every request must carry the relay library's agent; a single other one would mean that
  // something else had fetched the link too.
  for (const std::string& agent : agents) EXPECT_EQ(agent, "NuvoRelay/1.0");
}

TEST(DownloadEndToEnd, AMissingFileFailsAndLeavesNothingAtTheSavePath) {
  CLoopbackServer server;
  const fs::path save = folders.root / "save" / "missing.bin";
  RunResult r = RunClient({"download", server.Url("/missing"), save.string(), "--json"}, 90s);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_FALSE(fs::exists(save));
}

TEST(DownloadEndToEnd, ASaveFolderThatDoesNotExistFailsTheTask) {
  CLoopbackServer server;
  std::ofstream(folders.root / "www" / "nowhere.bin", std::ios::binary) << MakeContent(4096);
  // The server does have the file, so the missing folder is the only reason for the task to fail.
  const fs::path save = folders.root / "no-such-folder" / "nowhere.bin";
  RunResult r = RunClient({"download", server.Url("/files/nowhere.bin"), save.string(), "--json"},
                          60s);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("\"task_status\":2"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(save.parent_path())) << "the worker made a folder it was not asked for";
}

TEST(DownloadEndToEnd, AFullDiskFailsTheTaskAndLeavesNothingAtTheSavePath) {
  // A 1 MiB file system of its own, in a mount namespace that the client and the worker it
  // starts share; skipped where this process may not make one.
  if (test_support::ON_WINDOWS) GTEST_SKIP() << "needs a Linux mount namespace and tmpfs";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespaces";
  // The worker must be started inside the namespace, so none may be left from another test.
  ASSERT_TRUE(WaitFor([] { return !CIPCChannel::IsExist(4, nullptr); }, 10s));
  CLoopbackServer server;
  std::ofstream(folders.root / "www" / "big.bin", std::ios::binary) << MakeContent(3 * 1024 * 1024);
  const fs::path disk = folders.root / "small-disk";
  fs::create_directories(disk);
  const fs::path out = folders.root / "full.out";
  const std::string script =
      "mount -t tmpfs -o size=1m tmpfs '" + disk.string() + "' || exit 99; '" +
      (CLIENT / CLIENT_PROGRAM).string() + "' download '" + server.Url("/files/big.bin") + "' '" +
      (disk / "big.bin").string() + "' --json; rc=\\$?; " +
      "test -e '" + (disk / "big.bin").string() + "' && echo COMPLETE-LOOKING-FILE; " +
      "test -s '" + (disk / "big.bin.td").string() + "' && echo PARTIAL-KEPT; exit \\$rc";
  const std::string command = "unshare -m --propagation private sh -c \"" + script + "\" > '" +
                              out.string() + "' 2>&1";
  const int code = test_support::RunShellCommand(command);
  const std::string output = ReadAll(out);
  if (code == 99) GTEST_SKIP() << "tmpfs not allowed";
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("\"task_status\":2"), std::string::npos) << output;
  EXPECT_EQ(output.find("COMPLETE-LOOKING-FILE"), std::string::npos) << output;
  EXPECT_NE(output.find("PARTIAL-KEPT"), std::string::npos) << output;
}

// A FIFO that someone who can write the save folder put at the working file's name: the
// download fails with the reason at once, on either engine, and the worker, not wedged in an
// open, ends when its client has gone.
TEST(DownloadEndToEnd, AFifoAtTheWorkingFileFailsTheDownloadAndTheWorkerStillEnds) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << "Windows has no FIFOs in its file system";
  CLoopbackServer server;
  std::ofstream(folders.root / "www" / "planted.bin", std::ios::binary) << MakeContent(64 * 1024);
  for (const bool relay : {false, true}) {
    SCOPED_TRACE(relay ? "Relay library" : "Thunder SDK");
    const fs::path save = folders.root / "save" / (relay ? "planted-relay.bin" : "planted.bin");
    fs::create_directories(save.parent_path());
    const fs::path working = save.string() + (relay ? ".part" : ".td");
    fixture::CFifoGuard fifo(working);
    ASSERT_TRUE(fifo.Made());
    RunResult r = RunClient(
        {"download", LinkFor(server, "/files/planted.bin", relay), save.string(), "--json"}, 60s);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("\"fail_reason\":\"not a regular file: " + JsonText(working.string())),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(save));
    EXPECT_TRUE(WaitFor([] { return !CIPCChannel::IsExist(4, nullptr); }, 15s))
        << "the worker outlived its client";
    EXPECT_FALSE(fifo.HadToRelease()) << "an open blocked on the FIFO";
  }
}

TEST(DownloadEndToEnd, ALinkNoEngineTakesGetsNoReport) {
  const fs::path save = folders.root / "save" / "x.bin";
  // The short report timeout lets the client give up by itself, long before the 30 seconds after
  // which it would be killed with exit code -1.
  RunResult r = RunClient(
      {"download", "FTP://example.test/x", save.string(), "--json", "--report-timeout", "2"},
      30s);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(r.output.empty()) << r.output;
}

TEST(DownloadEndToEnd, TheClientSaysClearlyWhenThereIsNoWorkerToStart) {
  const fs::path empty = folders.root / "no-client";
  fs::create_directories(empty);
  // A runtime folder of its own, so that no worker of another test answers.
  const fs::path run = folders.root / "run-alone";
  fs::create_directories(run);
  // The XDG rules ask for a runtime folder that only its owner can enter.
  fs::permissions(run, fs::perms::owner_all);
  RunResult r = RunClient({"--client-dir", empty.string(), "watch"}, 30s, run.string());
  EXPECT_EQ(r.exitCode, 3);
}

// A platform client that knows only the status reports: it holds endpoint 1 and takes every
// message there for a report, whose second item is the JSON text. It must never be handed
// anything else, whatever happens to its tasks.
class CReportOnlyClient {
 public:
  CReportOnlyClient()
      : log(folders.root / "report-only-client.out"),
        process({.argv = {ENDPOINT_HOLDER, "1", "--record"},
                 .output = test_support::ChildOutput::TO_FILE,
                 .outputFile = log}) {}
  // The messages so far: each the name, then the items that follow it.
  std::vector<std::vector<std::string>> Messages() const {
    std::vector<std::vector<std::string>> messages;
    std::istringstream lines(ReadAll(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with('\r')) line.pop_back();  // a text-mode stream's line end (Windows)
      std::vector<std::string> fields(1);
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
          fields.emplace_back();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
          const char next = line[++i];
          fields.back() += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
          fields.back() += line[i];
        }
      }
      messages.push_back(fields);
    }
    return messages;
  }
  void Kill() { process.Kill(); }

 private:
  const fs::path log;
  test_support::CChildProcess process;
};

CIPCData StartCommand(const std::string& id, const std::string& link, const fs::path& save) {
  auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write("IPC_Process_OnDownStart");
  writer.Write(wide(id).c_str());
  writer.Write(wide(link).c_str());
  writer.Write(wide(save.string()).c_str());
  return data;
}

// The report's JSON text as the client reads it: one object of exactly the nine members; the
// status, or -1 when the text is not such a report.
int ReportStatus(const std::string& json, std::string& taskId) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(json);
  if (!Json::parseFromStream(builder, in, &value, &errors) || !value.isObject()) return -1;
  const std::set<std::string> nine = {"percent",     "save_path", "speed",
                                      "speed_p2s",   "task_status", "taskid",
                                      "total_download", "total_size", "url"};
  const std::vector<std::string> names = value.getMemberNames();
  if (std::set<std::string>(names.begin(), names.end()) != nine || names.size() != 9) return -1;
  taskId = value["taskid"].asString();
  return value["task_status"].asInt();
}

TEST(ReportOnlyClient, SeesNothingButReportsForTasksThatFinishFailOrFindNoEngine) {
  WaitUntilNoWorkerIsLeft();
  CLoopbackServer server;
  std::ofstream(folders.root / "www" / "plain.bin", std::ios::binary) << MakeContent(256 * 1024);
  CReportOnlyClient client;
  ASSERT_TRUE(WaitFor([] { return CIPCChannel::IsExist(1, nullptr); }, 10s));
  test_support::CChildProcess worker({.argv = {(CLIENT / HOST_PROGRAM_NAME).string()},
                                      .output = test_support::ChildOutput::DISCARD});
  ASSERT_TRUE(WaitFor([] { return CIPCChannel::IsExist(4, nullptr); }, 10s));
  CIPCChannel channel;
  // The start no engine takes comes first: whatever the worker says about it is in the log
  // before the reports of the other two. A worker that has just registered may still have no
  // free pipe instance under Wine, where a post fails rather than waits: it is posted again.
  const CIPCData noEngine =
      StartCommand("no-engine", "FTP://example.test/x", folders.root / "save" / "no-engine.bin");
  ASSERT_TRUE(WaitFor([&] { return channel.Post(4, noEngine); }, 10s))
      << CIPCChannel::LastFailure();
  ASSERT_TRUE(channel.Post(4, StartCommand("missing", server.Url("/missing"),
                                           folders.root / "save" / "report-only-missing.bin")));
  ASSERT_TRUE(channel.Post(4, StartCommand("plain", server.Url("/files/plain.bin"),
                                           folders.root / "save" / "report-only-plain.bin")));
  // Done when the failed and the finished report have come.
  auto ended = [&] {
    std::map<std::string, int> last;
    for (const auto& message : client.Messages()) {
      std::string id;
      const int status = message.size() == 2 ? ReportStatus(message[1], id) : -1;
      if (status >= 0) last[id] = status;
    }
    return last["missing"] == 2 && last["plain"] == 4;
  };
  EXPECT_TRUE(WaitFor(ended, 60s)) << "the failed and the finished report did not both come";
  std::this_thread::sleep_for(1500ms);  // a poll more: nothing else may follow either
  client.Kill();
  EXPECT_TRUE(worker.WaitFor(10s));

  const auto messages = client.Messages();
  ASSERT_FALSE(messages.empty());
  for (const auto& message : messages) {
    ASSERT_EQ(message.size(), 2u) << "a message of " << message.size() << " items: "
                                  << message[0];
    EXPECT_EQ(message[0], "IPC_ProcessHost_OnQueryDownTaskResult");
    std::string id;
    EXPECT_GE(ReportStatus(message[1], id), 0) << "not a report: " << message[1];
    EXPECT_TRUE(message[1].ends_with("}\n")) << message[1];
    EXPECT_NE(id, "no-engine") << "a task no engine took was reported";
  }
}

TEST(ReportOnlyClient, WatchAsksForReasonsAndShowsTheOneForATaskAnotherClientStarted) {
  CLoopbackServer server;
  const fs::path out = folders.root / "watch.out";
  WaitUntilNoWorkerIsLeft();
  test_support::CChildProcess watch({.argv = {(CLIENT / CLIENT_PROGRAM).string(), "watch"},
                                     .output = test_support::ChildOutput::TO_FILE,
                                     .outputFile = out});
  ASSERT_TRUE(WaitFor([] { return CIPCChannel::IsExist(4, nullptr); }, 10s));
  ASSERT_EQ(RunOneShotCommand({"start", "watched-404", server.Url("/missing"),
                               (folders.root / "save" / "watched-404.bin").string()}),
            0);
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string text = ReadAll(out);
        return text.find("\"task_status\":2") != std::string::npos &&
               text.find("\"fail_reason\":\"HTTP 404") != std::string::npos;
      },
      30s))
      << ReadAll(out);
  EXPECT_NE(ReadAll(out).find("\"taskid\":\"watched-404\""), std::string::npos) << ReadAll(out);
}

// The client as a user runs it: its own working folder and environment, both outputs kept,
// and a bound on the whole run.
struct UserRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  // The last line the client wrote to standard error: what it tells the user at the end.
  std::string LastErrorLine() const {
    std::string text = err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
  }
};

using Environment = std::vector<std::pair<std::string, std::string>>;

UserRun RunClientAsUser(const std::vector<std::string>& args, const Environment& environment = {},
                        const fs::path& folder = folders.root) {
  WaitUntilNoWorkerIsLeft();
  test_support::ChildSpec spec{.argv = {(CLIENT / CLIENT_PROGRAM).string()},
                               .environment = environment,
                               .workingFolder = folder,
                               .output = test_support::ChildOutput::TO_FILE,
                               .outputFile = folders.root / "user.out",
                               .errorFile = folders.root / "user.err"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  UserRun run;
  {
    test_support::CChildProcess child(spec);
    if (child.WaitFor(120s)) run.exitCode = child.ExitCode().value_or(-1);
  }  // killed here when it outlived the bound
  run.out = ReadAll(spec.outputFile);
  run.err = ReadAll(spec.errorFile);
  return run;
}

// A copy of the client folder without some of its engine libraries.
fs::path ClientFolderWithout(const std::string& name, const std::vector<fs::path>& removed) {
  const fs::path client = folders.root / name;
  // Clearing an earlier copy first ensures that nothing from it is mixed into the new one.
  fs::remove_all(client);
  fs::copy(CLIENT, client, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Paths have to be relative to the client folder: joined with an absolute path, the folder would
  // be dropped and the deletion would land outside the copy.
  for (const fs::path& path : removed) fs::remove_all(client / path);
  return client;
}

// Looks one level down for a folder that contains Nuvo/Relay.dll, so the test need not know that
// folder's name. The result is relative to the client folder, as the client's message prints it,
// and empty when there is no such library.
fs::path RelayLibraryOf(const fs::path& client) {
  for (const auto& entry : fs::directory_iterator(client)) {
    if (entry.is_directory() && fs::exists(entry.path() / "Nuvo" / "Relay.dll")) {
      return fs::relative(entry.path() / "Nuvo" / "Relay.dll", client);
    }
  }
  return {};
}

TEST(ClientMessages, AFinishedDownloadEndsWithItsSizeTimeAndSpeed) {
  CLoopbackServer server;
  std::ofstream(folders.root / "www" / "done.bin", std::ios::binary) << MakeContent(2 * 1024 * 1024);
  const fs::path save = folders.root / "save" / "done.bin";
  UserRun r = RunClientAsUser({"download", server.Url("/files/done.bin"), save.string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.LastErrorLine().starts_with("nuvo-client: done: " + save.string() + ", 2.00 MiB in "))
      << r.err;
  EXPECT_NE(r.LastErrorLine().find("/s on average"), std::string::npos) << r.err;
}

TEST(ClientMessages, ARelativeSavePathIsTakenFromTheClientsWorkingFolder) {
  CLoopbackServer server;
  const std::string content = MakeContent(300 * 1024);
  std::ofstream(folders.root / "www" / "relative.bin", std::ios::binary) << content;
  const fs::path here = folders.root / "working";
  fs::create_directories(here / "sub");
  const fs::path relative = fs::path("sub") / "relative.bin";
  UserRun r = RunClientAsUser({"download", server.Url("/files/relative.bin"), relative.string(),
                               "--json"},
                              {}, here);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadAll(here / relative) == content) << r.err;
  const fs::path absolute = test_support::SystemPath(fs::canonical(here)) / relative;
  EXPECT_NE(r.out.find("\"save_path\":\"" + JsonText(absolute.string()) + "\""),
            std::string::npos)
      << r.out;
}

TEST(ClientMessages, AMissingFileSaysHttp404AtTheEndAndAsAJsonLine) {
  CLoopbackServer server;
  const fs::path save = folders.root / "save" / "missing-404.bin";
  UserRun r = RunClientAsUser({"download", server.Url("/missing"), save.string(), "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.LastErrorLine().find("HTTP 404"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"fail_reason\":\"HTTP 404"), std::string::npos) << r.out;
}

// True when text holds nothing a terminal would act on: no control character but the line
// ends (CRLF included, as a Windows console stream writes them).
bool HoldsNoControlCharacter(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((c < 0x20 && !lineEnd) || c == 0x7F) return false;
  }
  return true;
}

// What came from outside reaches the terminal shown, not acted on: a server's status phrase
// that would set the window title, clear the screen and write over its line, and a reason
// that names a save path with an escape sequence in it.
TEST(ClientMessages, ControlCharactersFromOutsideAreShownNotSentToTheTerminal) {
  test_support::CCannedResponseServer hostile(
      "HTTP/1.1 404 \x1B]0;pwned\x07\x1B[2J\rnuvo-client: done\r\n"
      "Content-Length: 0\r\nConnection: close\r\n\r\n");
  ASSERT_NE(hostile.Port(), 0);
  CLoopbackServer server;
  std::ofstream(folders.root / "www" / "shown.bin", std::ios::binary) << MakeContent(4096);
  const struct {
    const char* name;
    std::string link;
    fs::path save;
    std::string shown;  // in the last line
  } cases[] = {
      {"status phrase", hostile.Url("/f"), folders.root / "save" / "phrase.bin",
       "HTTP 404 \\x1B]0;pwned\\x07\\x1B[2J\\x0Dnuvo-client: done"},
      {"path in a reason", server.Url("/files/shown.bin"),
       folders.root / "no\x1B[2Jfolder" / "shown.bin", "no\\x1B[2Jfolder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserRun r = RunClientAsUser({"download", c.link, c.save.string(), "--json"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(HoldsNoControlCharacter(r.err)) << r.err;
    EXPECT_TRUE(HoldsNoControlCharacter(r.out)) << r.out;
    EXPECT_NE(r.LastErrorLine().find(c.shown), std::string::npos) << r.err;
  }
}

TEST(ClientMessages, NoEngineForTheLinkNamesTheLibrariesTheClientFolderLacks) {
  const fs::path client = ClientFolderWithout("client-without-engines", {});
  const fs::path relay = RelayLibraryOf(client);
  ASSERT_FALSE(relay.empty()) << "the installed client folder has no Relay library";
  fs::remove(client / relay);
  fs::remove_all(client / "plugin" / "xunlei");
  const fs::path save = folders.root / "save" / "no-engine.bin";
  struct Case {
    const char* link;
    const char* said;  // the worker's reason, or the client's own words when it has none
  };
  // A thunder link has only the Thunder engine, and the worker says at once that it is missing;
  // the peer-to-peer engine takes the relay link but, without its library, never reports.
  const Case cases[] = {
      {"thunder://QUFodHRwOi8vaC9mWlo=", "(Thunder engine not available)"},
      {"relay://127.0.0.1:9/x", "no engine accepted the link or none is available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    UserRun r = RunClientAsUser({"--client-dir", client.string(), "download", c.link,
                                 save.string(), "--report-timeout", "3"},
                                {{"NUVO_CONTENT_HOST", "127.0.0.1:9"}});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    const std::string last = r.LastErrorLine();
    EXPECT_NE(last.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(last.find("lacks plugin/xunlei/xldl.dll (Thunder) and " + relay.generic_string() +
                        " (peer-to-peer)"),
              std::string::npos)
        << r.err;
  }
}

#ifndef _WIN32
// Endpoint 4 in a runtime folder of its own, held by something that takes each connection and
// closes it unread: it exists, but no command sent to it is ever read.
class CRefusingWorker {
 public:
  explicit CRefusingWorker(const fs::path& runtimeDir) {
    const fs::path dir = runtimeDir / "nuvo-ipc";
    fs::create_directories(dir);
    fs::permissions(runtimeDir, fs::perms::owner_all);
    fs::permissions(dir, fs::perms::owner_all);
    const std::string path = (dir / "4.sock").string();
    ::unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    listening = fd >= 0 &&
                ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 16) == 0;
    thread = std::thread([this] {
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
          const int taken = ::accept(fd, nullptr, nullptr);
          if (taken >= 0) ::close(taken);
        }
      }
    });
  }
  ~CRefusingWorker() {
    stop = true;
    thread.join();
    ::close(fd);
  }
  bool listening = false;

 private:
  int fd = -1;
  std::atomic<bool> stop{false};
  std::thread thread;
};
#endif

TEST(ClientMessages, ACommandTheWorkerDoesNotTakeFailsOutLoud) {
#ifdef _WIN32
  GTEST_SKIP() << "the refusing endpoint is a Unix socket";
#else
  const fs::path run = folders.root / "run-refused";
  CRefusingWorker worker(run);
  ASSERT_TRUE(worker.listening);
  const fs::path save = folders.root / "save" / "refused.bin";
  // The client's command reaches an endpoint 4 that exists, so no worker is started; the frame
  // is written, but nothing reads it.
  UserRun r = RunClientAsUser({"start", "refused", "http://127.0.0.1:9/x", save.string()},
                              {{"XDG_RUNTIME_DIR", run.string()}});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_TRUE(r.LastErrorLine().starts_with("nuvo-client: the worker did not take the command: "))
      << r.err;
#endif
}

TEST(ClientMessages, VersionIsPrinted) {
  UserRun r = RunClientAsUser({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("nuvo-client ")) << r.out;
  EXPECT_NE(r.out.find_first_of("0123456789"), std::string::npos) << r.out;
}

TEST(FreshUser, TheClientMakesTheDataFoldersSoTheFirewallSettingIsWritten) {
  if (test_support::ON_WINDOWS) {
    GTEST_SKIP() << "the user's application-data folder is not named by a variable on Windows, "
                    "so a run cannot be given a fresh one";
  }
  CLoopbackServer server;
  std::ofstream(folders.root / "www" / "fresh.bin", std::ios::binary) << MakeContent(64 * 1024);
  const fs::path config = folders.root / "fresh-user-config";
  fs::remove_all(config);
  fs::create_directories(config);  // nothing of the platform in it yet
  const fs::path save = folders.root / "save" / "fresh.bin";
  UserRun r = RunClientAsUser({"download", server.Url("/files/fresh.bin"), save.string(), "--json"},
                              {{"XDG_CONFIG_HOME", config.string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(config / "NuvoGame5" / "temp"));
  const std::string settings = ReadAll(config / "NuvoGame5" / "data" / "NuvoGame.ini");
  EXPECT_NE(settings.find("xlfirewall=1"), std::string::npos) << "settings: " << settings;
}

// A decimal-comma locale for the worker, compiled into a folder of the test's own.
TEST(DecimalCommaLocale, ADownloadInAGermanLocaleFinishes) {
  if (test_support::ON_WINDOWS) {
    GTEST_SKIP() << "a locale compiled by localedef and chosen by LC_ALL is the GNU C library's";
  }
  if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "localedef is not installed (Debian package locales)";
  }
  const fs::path locales = folders.root / "locales";
  fs::create_directories(locales);
  std::system(("localedef -c -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() +
               "' >/dev/null 2>&1").c_str());
  ASSERT_TRUE(fs::exists(locales / "de_DE.UTF-8")) << "localedef made no de_DE locale";
  CLoopbackServer server;
  const std::string content = MakeContent(1024 * 1024 + 7);
  std::ofstream(folders.root / "www" / "komma.bin", std::ios::binary) << content;
  const fs::path save = folders.root / "save" / "komma.bin";
  UserRun r = RunClientAsUser({"download", server.Url("/files/komma.bin"), save.string(), "--json"},
                              {{"LOCPATH", locales.string()}, {"LC_ALL", "de_DE.UTF-8"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadAll(save) == content);
  EXPECT_NE(r.out.find("\"task_status\":4"), std::string::npos) << r.out;
}

}  // namespace
