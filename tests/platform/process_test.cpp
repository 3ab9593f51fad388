#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "system_path.h"
#include "test_system.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A shell that ends with the exit code its argument names; the argument holds a blank, so it
// reaches the child only when quoted.
struct Shell {
  std::u16string path;
  std::vector<std::u16string> arguments;
};

Shell ExitWith(const std::u16string& code) {
  if (test_support::ON_WINDOWS) {
    return {u"C:\\Windows\\System32\\cmd.exe", {u"/c", u"exit " + code}};
  }
  return {u"/bin/sh", {u"-c", u"exit " + code}};
}

// Bounded generously; the child normally ends within milliseconds.
bool WaitForExit(unsigned long process, int& exitCode) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (platform::ChildHasExited(process, exitCode)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(ProcessTest, ADetachedChildsExitCodeIsReadOnce) {
  const Shell shell = ExitWith(u"7");
  const unsigned long child = platform::StartDetachedProcess(shell.path, shell.arguments);
  ASSERT_NE(child, 0u);
  int exitCode = -1;
  ASSERT_TRUE(WaitForExit(child, exitCode));
  EXPECT_EQ(exitCode, 7);
  // Reaped: the id names no child of ours any more.
  EXPECT_FALSE(platform::ChildHasExited(child, exitCode));
}

TEST(ProcessTest, AMissingProgramIsNotStarted) {
  EXPECT_EQ(platform::StartDetachedProcess(test_support::ON_WINDOWS ? u"C:\\absent\\none.exe"
                                                                    : u"/absent/none",
                                           {}),
            0u);
}

#ifdef _WIN32
// A program the client starts detached shares no console with it: it opens no console window,
// and closing the client's console or Ctrl-Break there does not end it. The starter is the probe
// itself, given a console of its own (the test may have none).
TEST(ProcessTest, ADetachedChildSharesNoConsole) {
  std::wstring commandLine =
      L"\"" + test_support::SystemPath(PLATFORM_CONSOLE_PROBE).wstring() + L"\" start";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &started));
  ::CloseHandle(started.hThread);
  const DWORD waited = ::WaitForSingleObject(started.hProcess, 60000);
  DWORD exitCode = 99;
  ::GetExitCodeProcess(started.hProcess, &exitCode);
  ::CloseHandle(started.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  // 0: the child had no console; 1: it shared the starter's; 3: the starter got none.
  EXPECT_EQ(exitCode, 0u);
}
#endif

}  // namespace
