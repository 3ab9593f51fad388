// A child process for the tests: started from an argument list with environment overrides, an
// optional working folder and optional places for its standard output and standard error; waited for with a
// bound, killed, and asked for its exit code. The destructor kills and reaps a child still
// running. One implementation per system (child_process_posix.cpp, child_process_win32.cpp); the
// interface names no system type. On Windows a child has no ending signal (always 0) and a
// killed child has no exit code.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

enum class ChildOutput {
  INHERIT,  // the test's own standard output
  DISCARD,
  TO_FILE,  // ChildSpec::outputFile, created or truncated
  PIPE,     // read with CChildProcess::ReadLine
};

struct ChildSpec {
  std::vector<std::string> argv{};  // argv[0] is the program's path
  // Set (or replace) in the test's own environment for the child.
  std::vector<std::pair<std::string, std::string>> environment{};
  std::filesystem::path workingFolder{};  // empty: the test's own
  ChildOutput output = ChildOutput::INHERIT;
  std::filesystem::path outputFile{};
  // Set: standard error goes to this file, created or truncated; empty: the test's own.
  std::filesystem::path errorFile{};
};

class CChildProcess {
 public:
  explicit CChildProcess(const ChildSpec& spec);
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  bool Started() const;
  // The system's process id (0 when not started).
  std::int64_t Id() const;
  // Waits at most bound for the child to end; whether it has ended.
  bool WaitFor(std::chrono::milliseconds bound);
  bool Running() { return !WaitFor(std::chrono::milliseconds(0)); }
  // Ends the child at once (it cannot catch this); WaitFor reaps it.
  void Kill();
  // Once ended: its exit code, or nullopt when something else ended it.
  std::optional<int> ExitCode() const;
  // Once ended: the number of the signal that ended it (0 when it exited).
  int EndingSignal() const;
  // With ChildOutput::PIPE: the next line of its output without the line break, waiting at
  // most bound; what arrived so far when the bound passes or the output ends.
  std::string ReadLine(std::chrono::milliseconds bound);

 private:
  struct State;
  std::unique_ptr<State> state;
};

// Whether a process of this id is running.
bool ProcessIsRunning(std::int64_t id);

// Asks the process of this id to stop as Ctrl-C does; whether it was asked. Windows has no way
// to send Ctrl-C to one process of another console, so there it is always false.
bool InterruptProcess(std::int64_t id);

// Ends the process of this id at once (it cannot catch this); whether it was told to (on
// Windows: and is gone, since its files stay open until then).
bool KillProcess(std::int64_t id);

}  // namespace test_support
