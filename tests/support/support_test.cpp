// The helpers every suite leans on: a fault here would make other suites pass or hang for the
// wrong reason. The child is one small program of ours (support_child_main.cpp), so the same
// assertions hold on every system.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "child_process.h"
#include "environment_override.h"
#include "immutable_flag.h"
#include "read_all.h"
#include "temp_folder.h"
#include "test_system.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildOutput;
using test_support::ChildSpec;
using test_support::CChildProcess;
using test_support::ON_WINDOWS;

namespace {

constexpr auto BOUND = 30s;
// A killed child's ending signal: SIGKILL (9) where there are signals.
constexpr int KILL_SIGNAL = ON_WINDOWS ? 0 : 9;

// Puts the program's path in front, so that the mode lands in argv[1], where the child reads it:
// {"exit", "3"} becomes {SUPPORT_TEST_CHILD, "exit", "3"}.
ChildSpec Child(std::vector<std::string> args) {
  args.insert(args.begin(), SUPPORT_TEST_CHILD);
  return ChildSpec{.argv = std::move(args)};
}

TEST(ChildProcess, TellsItsExitCode) {
  // 200 needs all eight bits of the exit status; read as a signed byte it would come out as -56.
  for (const int code : {0, 3, 200}) {
    SCOPED_TRACE(code);
    CChildProcess child(Child({"exit", std::to_string(code)}));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitFor(BOUND));
    EXPECT_EQ(child.ExitCode(), code);
    EXPECT_EQ(child.EndingSignal(), 0);
  }
}

// The child returns 1 if the raised signal does not end it, so a missing exit code shows that the
// signal really did.
TEST(ChildProcess, TellsAnEndingSignalFromAnExitCode) {
  if (ON_WINDOWS) GTEST_SKIP() << "Windows has no signals: a process ends with an exit code";
  CChildProcess child(Child({"signal"}));
  ASSERT_TRUE(child.WaitFor(BOUND));
  EXPECT_EQ(child.ExitCode(), std::nullopt);
  EXPECT_EQ(child.EndingSignal(), SIGTERM);
}

TEST(ChildProcess, AWaitEndsAtItsBoundAndAKilledChildIsReaped) {
  CChildProcess child(Child({"wait"}));
  ASSERT_TRUE(child.Started());
  // The child sleeps for ten minutes, so this wait can only end by its bound. Running afterwards
  // shows that a wait that timed out leaves the child alone.
  EXPECT_FALSE(child.WaitFor(50ms));
  EXPECT_TRUE(child.Running());
  child.Kill();
  ASSERT_TRUE(child.WaitFor(BOUND));
  // A killed child has no exit code on any system; on Windows the ending signal is 0 as well, so
  // the missing code is what tells a kill there.
  EXPECT_EQ(child.ExitCode(), std::nullopt);
  EXPECT_EQ(child.EndingSignal(), KILL_SIGNAL);
}

TEST(ChildProcess, TheDestructorEndsAChildStillRunning) {
  // Kept outside the block, because the id is needed once the child object is gone.
  std::int64_t id = 0;
  {
    CChildProcess child(Child({"wait"}));
    ASSERT_TRUE(child.Started());
    id = child.Id();
    // Without this check the last expectation would also pass if ProcessIsRunning never found
    // anything.
    ASSERT_TRUE(test_support::ProcessIsRunning(id));
  }
  // Killed and reaped: the id names no process of ours any more.
  EXPECT_FALSE(test_support::ProcessIsRunning(id));
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
  CChildProcess child({.argv = {(fs::temp_directory_path() / "nonexistent" / "program").string()}});
  EXPECT_FALSE(child.Started());
  // Waiting on a child that was never started must report false at once, not success or a hang.
  EXPECT_FALSE(child.WaitFor(0ms));
  EXPECT_EQ(child.ExitCode(), std::nullopt);
}

// The child prints one argument a line, so the lines must match the list in order. The empty
// argument has a successor on purpose: if it were dropped, the next line read would be the tab
// text and the comparison would fail.
TEST(ChildProcess, GetsEveryArgumentBackAsGiven) {
  // Windows hands a child one command line: spaces, quotes and backslashes must survive it.
  const std::vector<std::string> args = {
      "plain", "two words", "say \"hi\"", "back\\slash", "trailing\\", "\\\"", "", "tab\there"};
  ChildSpec spec = Child({"args"});
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.output = ChildOutput::PIPE;
  CChildProcess child(spec);
  for (const std::string& expected : args) EXPECT_EQ(child.ReadLine(BOUND), expected);
  ASSERT_TRUE(child.WaitFor(BOUND));
  EXPECT_EQ(child.ExitCode(), 0);
}

TEST(ChildProcess, SeesItsEnvironmentOverridesOnceEachThroughAPipe) {
  test_support::SetEnvironment("NUVO_SUPPORT_OUTER", "outer");
  test_support::SetEnvironment("NUVO_SUPPORT_REPLACED", "old");
  ChildSpec spec = Child({"printenv", "NUVO_SUPPORT_OUTER", "NUVO_SUPPORT_REPLACED",
                          "NUVO_SUPPORT_NEW", "NUVO_SUPPORT_REMOVED"});
  spec.environment = {{"NUVO_SUPPORT_REPLACED", "new"}, {"NUVO_SUPPORT_NEW", "added"}};
  spec.output = ChildOutput::PIPE;
  // Set and unset again before the child starts, so the child must get the environment as it is at
  // its start, without this variable.
  test_support::SetEnvironment("NUVO_SUPPORT_REMOVED", "there");
  test_support::UnsetEnvironment("NUVO_SUPPORT_REMOVED");
  CChildProcess child(spec);
  std::string lines;
  // Four reads for three printed values: the last finds the end of the output and gives an empty
  // string, hence the two bars at the end of the expected text.
  for (int i = 0; i < 4; ++i) lines += child.ReadLine(BOUND) + "|";
  // A replaced variable is there once, new; a removed one is not there; then the output ends.
  EXPECT_EQ(lines, "outer|new|added||");
  ASSERT_TRUE(child.WaitFor(BOUND));
  EXPECT_EQ(child.ExitCode(), 0);
  // The environment belongs to the whole test process, so these would otherwise reach the children
  // of later tests.
  test_support::UnsetEnvironment("NUVO_SUPPORT_OUTER");
  test_support::UnsetEnvironment("NUVO_SUPPORT_REPLACED");
}

TEST(ChildProcess, RunsInItsWorkingFolderWithItsOutputInAFile) {
  // Declared before the child, so it is destroyed after it: the folder is removed only when no
  // child works in it any more.
  const test_support::CTempFolder folder;
  const fs::path output = folder / "out.txt";
  ChildSpec spec = Child({"pwd"});
  spec.workingFolder = folder.Path();
  spec.output = ChildOutput::TO_FILE;
  spec.outputFile = output;
  CChildProcess child(spec);
  ASSERT_TRUE(child.WaitFor(BOUND));
  EXPECT_EQ(child.ExitCode(), 0);
  std::string text = test_support::ReadAll(output);
  if (text.ends_with("\r\n")) text.erase(text.size() - 2, 1);  // the C runtime's text mode
  // The canonical path is compared because the temporary folder may be reached through a symbolic
  // link, while the child prints its resolved working folder.
  EXPECT_EQ(text, fs::canonical(folder.Path()).string() + "\n");
}

TEST(ChildProcess, KeepsItsTwoOutputsApartInTheirFiles) {
  const test_support::CTempFolder folder;
  ChildSpec spec = Child({"say", "to-output", "to-errors"});
  spec.output = ChildOutput::TO_FILE;
  spec.outputFile = folder / "out.txt";
  spec.errorFile = folder / "err.txt";
  // The temporary stream closes at the end of this statement, so the old text is in the file
  // before the child starts. Were the file not truncated, the tail of this longer text would
  // follow "to-errors".
  std::ofstream(spec.errorFile) << "left from before, longer than what comes now";
  CChildProcess child(spec);
  ASSERT_TRUE(child.WaitFor(BOUND));
  EXPECT_EQ(child.ExitCode(), 0);
  // Truncated first; the C runtime's text mode may end a line with "\r\n".
  const auto text = [](const fs::path& file) {
    std::string read = test_support::ReadAll(file);
    if (read.ends_with("\r\n")) read.erase(read.size() - 2, 1);
    return read;
  };
  EXPECT_EQ(text(spec.outputFile), "to-output\n");
  EXPECT_EQ(text(spec.errorFile), "to-errors\n");
}

// The child works in the empty folder, so an output file made by a relative name would show up
// there.
TEST(ChildProcess, DiscardedOutputGoesNowhere) {
  const test_support::CTempFolder folder;
  ChildSpec spec = Child({"pwd"});
  spec.workingFolder = folder.Path();
  spec.output = ChildOutput::DISCARD;
  CChildProcess child(spec);
  ASSERT_TRUE(child.WaitFor(BOUND));
  EXPECT_EQ(child.ExitCode(), 0);
  EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(TempFolder, IsNewAndGoneAfterwardsWithEverythingInIt) {
  fs::path path;
  {
    const test_support::CTempFolder folder("nuvo-support-");
    // Same prefix and same parent as the first, so only the generated part of the name can keep
    // the two apart.
    const test_support::CTempFolder other("nuvo-support-");
    path = folder.Path();
    ASSERT_TRUE(fs::is_directory(path));
    EXPECT_NE(path, other.Path());
    EXPECT_TRUE(fs::is_empty(path));
    fs::create_directories(folder / "a" / "b");
    std::ofstream(folder / "a" / "b" / "f") << "x";
    // Without write permission on "a", its entry "b" cannot be removed by an ordinary user; the
    // destructor has to give the permission back first.
    fs::permissions(folder / "a", fs::perms::owner_write, fs::perm_options::remove);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(ImmutableFlag, AFileWithItCannotBeReplaced) {
  const test_support::CTempFolder folder;
  const fs::path target = folder / "target";
  std::ofstream(target) << "old";
  std::ofstream(folder / "new") << "new";
  if (!test_support::SetImmutable(target, true)) {
    GTEST_SKIP() << "this file system (or this user) cannot set the attribute";
  }
  if (test_support::UnderWine()) {
    GTEST_SKIP() << "Wine replaces a read-only file, which Windows refuses";
  }
  std::error_code error;
  // The error_code overload reports the refusal instead of throwing. Reading the target afterwards
  // shows that the failed rename left the old bytes in place.
  fs::rename(folder / "new", target, error);
  EXPECT_TRUE(error);
  EXPECT_EQ(test_support::ReadAll(target), "old");
  // The same rename must succeed once the attribute is cleared, which shows that the attribute
  // alone was the reason for the refusal.
  ASSERT_TRUE(test_support::SetImmutable(target, false));
  fs::rename(folder / "new", target, error);
  EXPECT_FALSE(error);
  EXPECT_EQ(test_support::ReadAll(target), "new");
}

}  // namespace
