// The helpers every suite leans on: a fault here would make other suites pass or hang for the
// wrong reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "child_process.h"
#include "read_all.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildOutput;
using test_support::ChildSpec;
using test_support::CChildProcess;

namespace {

// A ceiling, not a delay: WaitFor and ReadLine return as soon as they have their answer.
constexpr auto BOUND = 30s;

ChildSpec Shell(const std::string& script) {
  return ChildSpec{.argv = {"/bin/sh", "-c", script}};
}

// A normal exit gives a code and signal 0, so "exit 3" yields 3 and 0; the shell that signals
// itself yields nullopt and SIGTERM.
TEST(ChildProcess, TellsAnExitCodeFromAnEndingSignal) {
  struct Case {
    const char* script;
    std::optional<int> exitCode;
    int signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"kill -TERM $$", std::nullopt, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    CChildProcess child(Shell(c.script));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitFor(BOUND));
    EXPECT_EQ(child.ExitCode(), c.exitCode);
    EXPECT_EQ(child.EndingSignal(), c.signal);
  }
}

TEST(ChildProcess, AWaitEndsAtItsBoundAndAKilledChildIsReaped) {
  // Sleeps far longer than any bound used here, so only Kill can explain its end.
  CChildProcess child({.argv = {"/bin/sleep", "600"}});
  ASSERT_TRUE(child.Started());
  EXPECT_FALSE(child.WaitFor(50ms));
  EXPECT_TRUE(child.Running());
  child.Kill();
  ASSERT_TRUE(child.WaitFor(BOUND));
  // A signalled child has no exit code at all, not the 137 (128 + 9) a shell would report.
  EXPECT_EQ(child.ExitCode(), std::nullopt);
  EXPECT_EQ(child.EndingSignal(), SIGKILL);
}

TEST(ChildProcess, TheDestructorEndsAChildStillRunning) {
  std::int64_t id = 0;
  {
    CChildProcess child({.argv = {"/bin/sleep", "600"}});
    ASSERT_TRUE(child.Started());
    // Copied out because the object is gone by the time the id is checked.
    id = child.Id();
  }
  // Killed and reaped: the id names no process of ours any more.
  EXPECT_NE(::kill(static_cast<pid_t>(id), 0), 0);
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
  CChildProcess child({.argv = {"/nonexistent/program"}});
  EXPECT_FALSE(child.Started());
  // With no process there is nothing to wait for, so the answer is false, not "has ended".
  EXPECT_FALSE(child.WaitFor(0ms));
  EXPECT_EQ(child.ExitCode(), std::nullopt);
}

TEST(ChildProcess, SeesItsEnvironmentOverridesOnceEachThroughAPipe) {
  ::setenv("NUVO_SUPPORT_OUTER", "outer", 1);
  ::setenv("NUVO_SUPPORT_REPLACED", "old", 1);
  // printenv prints every entry of a name: a replaced variable must be there once, new.
  CChildProcess child(
      {.argv = {"/usr/bin/printenv", "NUVO_SUPPORT_OUTER", "NUVO_SUPPORT_REPLACED",
                "NUVO_SUPPORT_NEW"},
       .environment = {{"NUVO_SUPPORT_REPLACED", "new"}, {"NUVO_SUPPORT_NEW", "added"}},
       .output = ChildOutput::PIPE});
  std::string lines;
  // Three lines are printed, in argument order; the fourth call meets the end of the output and
  // adds an empty text, hence the double bar at the end.
  for (int i = 0; i < 4; ++i) lines += child.ReadLine(BOUND) + "|";
  EXPECT_EQ(lines, "outer|new|added||");
  ASSERT_TRUE(child.WaitFor(BOUND));
  EXPECT_EQ(child.ExitCode(), 0);
  ::unsetenv("NUVO_SUPPORT_OUTER");
  ::unsetenv("NUVO_SUPPORT_REPLACED");
}

TEST(ChildProcess, RunsInItsWorkingFolderWithItsOutputInAFile) {
  // Declared before the child, so it is destroyed after it and the child's working folder outlives
  // the child.
  const test_support::CTempFolder folder;
  const fs::path output = folder / "out.txt";
  CChildProcess child({.argv = {"/bin/pwd"},
                       .workingFolder = folder.Path(),
                       .output = ChildOutput::TO_FILE,
                       .outputFile = output});
  ASSERT_TRUE(child.WaitFor(BOUND));
  EXPECT_EQ(child.ExitCode(), 0);
  // The temporary folder may be reached through a symbolic link, so the expected path is resolved
  // before comparing; pwd adds the line break.
  EXPECT_EQ(test_support::ReadAll(output), fs::canonical(folder.Path()).string() + "\n");
}

TEST(TempFolder, IsGoneAfterwardsWithEverythingInIt) {
  fs::path path;
  {
    // The inner scope runs the destructor before the check below, which needs the path copied
    // outside it.
    const test_support::CTempFolder folder("nuvo-support-");
    path = folder.Path();
    ASSERT_TRUE(fs::is_directory(path));
    fs::create_directories(folder / "a" / "b");
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // removal.
    std::ofstream(folder / "a" / "b" / "f") << "x";
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
