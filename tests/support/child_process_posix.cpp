/*
 * Starts a child with posix_spawn and follows it by process id and, where the kernel offers one, a
 * pidfd. The constructor gathers arguments, environment and redirections first; any failure leaves
 * the id at 0, which Started reports. Reap is the one place that collects the child's status, and
 * both WaitFor and the destructor go through it. ExitCode and EndingSignal only read that saved
 * status, so they tell nothing until a wait has seen the child end.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

extern char** environ;

namespace test_support {

namespace {

// Closes a descriptor it owns.
class CFd {
 public:
  CFd() = default;
  explicit CFd(int fd) : fd(fd) {}
  ~CFd() { Reset(); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  // Closes the held descriptor and takes ownership of the new one; -1 leaves it empty.
  void Reset(int other = -1) {
    if (fd >= 0) ::close(fd);
    fd = other;
  }
  int Get() const { return fd; }

 private:
  int fd = -1;
};

// Inherited variables that the spec overrides are left out, not just followed by the new value,
// because a lookup usually stops at the first match. With an override of A=2, an inherited A=1 is
// dropped and A=2 appended.
std::vector<std::string> ChildEnvironment(const ChildSpec& spec) {
  std::set<std::string> replaced;
  for (const auto& [name, value] : spec.environment) replaced.insert(name);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* equals = std::strchr(*e, '=');
    const std::string name = equals ? std::string(*e, static_cast<std::size_t>(equals - *e)) : *e;
    if (!replaced.contains(name)) env.emplace_back(*e);
  }
  for (const auto& [name, value] : spec.environment) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into the strings' own buffers, so texts must stay alive and unchanged until
// the spawn returns. The closing null ends the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawn attributes and file actions, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  SpawnSetup() { posix_spawn_file_actions_init(&actions); }
  ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

struct CChildProcess::State {
  pid_t pid = 0;
  CFd processFd;  // pidfd: readable once the child has ended
  CFd output;     // read end of the output pipe
  bool ended = false;
  int status = 0;

  // Options of WNOHANG poll and 0 blocks. Once the child is reaped its id may be reused, so
  // waitpid is not called again.
  bool Reap(int options) {
    if (ended || pid <= 0) return ended;
    int st = 0;
    if (::waitpid(pid, &st, options) == pid) {
      ended = true;
      status = st;
    }
    return ended;
  }
};

CChildProcess::CChildProcess(const ChildSpec& spec) : state(std::make_unique<State>()) {
  std::vector<std::string> args = spec.argv;
  std::vector<std::string> env = ChildEnvironment(spec);
  if (args.empty()) return;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  SpawnSetup setup;
  // The parent's copy of the write end closes when the constructor returns. Were it kept open,
  // ReadLine would not see the end of output after the child exits.
  CFd pipeWrite;
  switch (spec.output) {
    case ChildOutput::INHERIT:
      break;
    case ChildOutput::DISCARD:
      posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      break;
    case ChildOutput::TO_FILE:
      posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, spec.outputFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case ChildOutput::PIPE: {
      int fds[2];
      // O_CLOEXEC keeps both original ends out of the child, while the dup2 copy on standard
      // output lacks the flag and survives.
      if (::pipe2(fds, O_CLOEXEC) != 0) return;
      state->output.Reset(fds[0]);
      pipeWrite.Reset(fds[1]);
      posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDOUT_FILENO);
      break;
    }
  }
  if (!spec.errorFile.empty()) {
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, spec.errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // File actions run in the order added, so relative output and error paths are resolved before
  // the folder changes.
  if (!spec.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, spec.workingFolder.c_str());
  }
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &setup.actions, nullptr, argv.data(), envp.data()) != 0) {
    return;
  }
  state->pid = pid;
  // A failed call gives -1, which leaves processFd empty and makes WaitFor sleep in short steps
  // instead.
  state->processFd.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

CChildProcess::~CChildProcess() {
  if (state->pid > 0 && !state->ended) {
    Kill();
    state->Reap(0);
  }
}

bool CChildProcess::Started() const { return state->pid > 0; }

std::int64_t CChildProcess::Id() const { return state->pid; }

// A bound of 0 still tries to reap once, which Running relies on.
bool CChildProcess::WaitFor(std::chrono::milliseconds bound) {
  if (state->pid <= 0) return false;
  if (state->Reap(WNOHANG)) return true;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!state->Reap(WNOHANG)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The rest is recomputed on each pass: with a bound of 100 ms, a wake after 30 leaves 70 for
    // the next poll.
    if (left.count() <= 0) return false;
    if (state->processFd.Get() >= 0) {
      pollfd p{state->processFd.Get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      ::usleep(10000);  // no pidfd on this kernel
    }
  }
  return true;
}

void CChildProcess::Kill() {
  // After reaping, the id could belong to another process, so no signal is sent.
  if (state->pid > 0 && !state->ended) ::kill(state->pid, SIGKILL);
}

std::optional<int> CChildProcess::ExitCode() const {
  if (!state->ended || !WIFEXITED(state->status)) return std::nullopt;
  return WEXITSTATUS(state->status);
}

int CChildProcess::EndingSignal() const {
  return state->ended && WIFSIGNALED(state->status) ? WTERMSIG(state->status) : 0;
}

// Reads one byte at a time so that whatever follows the line break stays in the pipe for the next
// call: from "ab\ncd" the first call takes "ab" and leaves "cd". An empty line and an ended output
// both give an empty string.
std::string CChildProcess::ReadLine(std::chrono::milliseconds bound) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (state->output.Get() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{state->output.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    if (::read(state->output.Get(), &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

// Signal 0 delivers nothing and only checks the target. A child that has ended but is not yet
// reaped still counts as running.
bool ProcessIsRunning(std::int64_t id) { return ::kill(static_cast<pid_t>(id), 0) == 0; }

bool InterruptProcess(std::int64_t id) { return ::kill(static_cast<pid_t>(id), SIGINT) == 0; }

bool KillProcess(std::int64_t id) { return ::kill(static_cast<pid_t>(id), SIGKILL) == 0; }

}  // namespace test_support
