// NuvoDownHost: loads the download worker from its own folder and runs it on the main thread,
// handing over its arguments as one UTF-16 string quoted the way Windows quotes them. The entry
// point that gets them is the system's (host_entry_posix.cpp, host_entry_win32.cpp).
#include <cstdio>
#include <string>

#include "host/host_module_check.h"
#include "host/run_host.h"
#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/version_note.h"

NUVO_DEFINE_VERSION_NOTE(NUVO_HOST_VERSION_MAJOR, NUVO_HOST_VERSION_MINOR,
                         NUVO_HOST_VERSION_BUILD, NUVO_HOST_VERSION_REVISION);

namespace {

constexpr const char16_t* WORKER_FILE = u"" NUVO_WORKER_FILE_NAME;
constexpr int EXIT_WORKER_NOT_LOADED = 3;

using RunProcessFn = int (*)(int, const char16_t*);

}  // namespace

int RunHost(const std::u16string& commandLine) {
  const std::u16string folder = platform::ParentPath(platform::GetExecutablePath());
  const std::u16string workerPath = platform::JoinPath(folder, WORKER_FILE);
  platform::HMODULE worker =
      platform::LoadLibraryEx(workerPath, platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  if (worker == nullptr) {
    std::fprintf(stderr, "NuvoDownHost: cannot load the worker %s: %s\n",
                 platform::WideToUtf8(workerPath).c_str(), platform::GetLastLoadError().c_str());
    return EXIT_WORKER_NOT_LOADED;
  }
  auto run = reinterpret_cast<RunProcessFn>(platform::GetProcAddress(worker, "RunProcess"));
  if (run == nullptr) {
    std::fprintf(stderr, "NuvoDownHost: %s has no RunProcess export\n",
                 platform::WideToUtf8(workerPath).c_str());
    return EXIT_WORKER_NOT_LOADED;
  }
  const int result = run(0, commandLine.c_str());
  // The worker stays mapped: threads of its libraries may still be winding down.
  return result;
}
