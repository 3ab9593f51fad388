// The host as a process: started with arguments, it hands the worker beside it one UTF-16
// command line, with characters outside the ANSI code page intact and arguments quoted as
// Windows quotes them. The worker here is a probe that records what it got.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "read_all.h"
#include "temp_folder.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;

// The host and the probe as the worker, in a folder of their own; on Windows with the DLLs the
// host imports, since a program finds those beside itself.
void MakeHostFolder(const fs::path& folder) {
  const fs::path host = NUVO_HOST_PROGRAM;
  fs::copy_file(host, folder / host.filename());
  fs::copy_file(NUVO_PROBE_WORKER, folder / NUVO_WORKER_FILE_NAME);
  if (test_support::ON_WINDOWS) {
    for (const char* dll : {"NuvoPlatform.dll", "libstdc++-6.dll", "libgcc_s_dw2-1.dll",
                            "libwinpthread-1.dll"}) {
      fs::copy_file(host.parent_path() / dll, folder / dll);
    }
  }
}

TEST(HostCommandLine, ArgumentsReachRunProcessAsOneUtf16Line) {
  test_support::CTempFolder folder;
  MakeHostFolder(folder.Path());
  const fs::path record = folder / "record.txt";
  test_support::ChildSpec spec;
  spec.argv = {(folder.Path() / fs::path(NUVO_HOST_PROGRAM).filename()).string(),
               "-action:addfw", "-path:D:\\\xE6\xB8\xB8\xE6\x88\x8F \xF0\x9F\x98\x80",
               "caf\xC3\xA9"};
  spec.environment = {{"NUVO_HOST_PROBE_RECORD", record.string()}};
#ifndef _WIN32
  // The copy has no run path to the platform library.
  spec.environment.emplace_back("LD_LIBRARY_PATH", fs::path(NUVO_PLATFORM_LIBRARY).parent_path().string());
#endif
  test_support::CChildProcess host(spec);
  ASSERT_TRUE(host.Started());
  ASSERT_TRUE(host.WaitFor(std::chrono::seconds(60)));
  EXPECT_EQ(host.ExitCode(), 42);
  EXPECT_EQ(test_support::ReadAll(record),
            "-action:addfw \"-path:D:\\\xE6\xB8\xB8\xE6\x88\x8F \xF0\x9F\x98\x80\" caf\xC3\xA9");
}

}  // namespace
