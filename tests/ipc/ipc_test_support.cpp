/*
 * Gives the IPC tests a private folder, a second process and threads that run a message loop.
 * RuntimeDir() makes the folder once and points XDG_RUNTIME_DIR at it, which has to happen before
 * an id is used or a child is started, so NextId() and CPeerProcess call it first. StartServer()
 * hands back a peer only after reading "ready" from its output, so its endpoint is registered by
 * then. Destroying a peer kills and reaps the child, and destroying a CLoopThread stops and joins
 * its thread.
 */
#include "ipc_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/message_loop.h"

extern char** environ;

namespace ipc_test {
namespace {

struct CRuntimeDir {
  CRuntimeDir() {
    char pattern[] = "/tmp/ipc_tests.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~CRuntimeDir() {
    std::error_code ignored;
    // The error_code form does not throw on a file system error, as befits a destructor.
    std::filesystem::remove_all(path, ignored);
  }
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
  // Process 12345 gets 1000 + 2345 * 64 = 151080 up to 151143. The 65th call starts again at the
  // first id.
  return 1000 + static_cast<unsigned int>(::getpid() % 10000) * 64 + next++ % 64;
}

CPeerProcess::CPeerProcess(const std::vector<std::string>& args) {
  RuntimeDir();  // the child inherits $XDG_RUNTIME_DIR
  int pipeFds[2];
  // Both ends close when the child execs; the copy that dup2 puts on its stdout does not carry the
  // flag and stays open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<std::string> all{IPC_TEST_PEER};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of all, which must not change until the spawn.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = ::posix_spawn(&pid, IPC_TEST_PEER, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // With the parent's write end closed, a read sees end of file once the child has gone.
  outFd = pipeFds[0];
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
}

CPeerProcess::~CPeerProcess() {
  Kill();
  Wait(5000);
  ::close(outFd);
}

// Reads byte by byte so that nothing past the newline is taken. On time-out or end of file it
// returns what it has, perhaps an empty string.
std::string CPeerProcess::ReadLine(int timeoutMs) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{outFd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char c;
    if (::read(outFd, &c, 1) != 1) break;
    if (c == '\n') break;
    line.push_back(c);
  }
  return line;
}

// Returns the exit code, or -1 for a time-out, a death by signal or a child already reaped.
int CPeerProcess::Wait(int timeoutMs) {
  if (reaped) return -1;
  int status = 0;
  for (int waited = 0; waited <= timeoutMs; waited += 2) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // Once reaped, the pid may belong to another process, so Kill() must not signal it.
      reaped = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

void CPeerProcess::Kill() {
  if (!reaped && pid > 0) ::kill(pid, SIGKILL);
}

std::unique_ptr<CPeerProcess> StartServer(unsigned int id, const std::vector<std::string>& limits) {
  std::vector<std::string> args{"serve", std::to_string(id)};
  args.insert(args.end(), limits.begin(), limits.end());
  auto peer = std::make_unique<CPeerProcess>(args);
  // Returning null destroys peer, which also ends the child.
  if (peer->ReadLine(5000) != "ready") return nullptr;
  return peer;
}

CLoopThread::CLoopThread(std::function<void()> setup, std::function<void()> teardown) {
  // Shared with the thread, so the promise outlives set_value even if this constructor returns
  // first.
  auto started = std::make_shared<std::promise<DWORD>>();
  auto ready = started->get_future();
  thread = std::thread([this, started, setup = std::move(setup), teardown = std::move(teardown)] {
    setup();
    started->set_value(platform::GetCurrentThreadId());
    // Wakes for messages as well as for stop, and then empties the queue before waiting again.
    while (platform::MsgWaitForSingleObject(stop, INFINITE) != WAIT_OBJECT_0) {
      MSG msg;
      while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    }
    // Runs on the same thread as setup, after the last message is handled.
    teardown();
  });
  threadId = ready.get();
}

CLoopThread::~CLoopThread() { Stop(); }

void CLoopThread::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop().
  if (!thread.joinable()) return;
  stop.Set();
  thread.join();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Tested before the deadline, so pred runs at least once even with a time-out of 0.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool QueryStats(CIPCChannel& channel, unsigned int id, ServerStats& stats) {
  CIPCData request;
  IPC::CWriter(request).Write("stats");
  CIPCData reply;
  if (!channel.Send(id, request, reply, 5000)) return false;
  IPC::CReader reader(reply);
  // The order is that of the server's reply, and anything left over counts as failure.
  return reader.Read(stats.handled) && reader.Read(stats.inOrder) &&
         reader.Read(stats.onLoopThread) && reader.EndOfData();
}

}  // namespace ipc_test
