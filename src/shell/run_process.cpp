// The worker's one export. The calling thread becomes the worker's main thread and the call
// returns when the worker has ended.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/app_module.h"
#include "platform/com.h"
#include "platform/debug_output.h"
#include "platform/open_file_limit.h"
#include "shell/down_process.h"

namespace {

constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
constexpr DWORD INIT_COMMON_CONTROLS_SIZE = 8;

platform::CAppModule appModule;

// Every download connection is a socket and every task holds files beside them: the worker takes
// all the descriptors the system lets it have, and says how many, since a shortage shows up
// only as failed connections.
void RaiseAndLogOpenFileLimit() {
  const std::uint64_t limit = platform::RaiseOpenFileLimit();
  const std::string figure = std::to_string(limit);
  platform::OutputDebugString(u"open-file limit: " + std::u16string(figure.begin(), figure.end()) +
                              u"\n");
}

int RunApplication(const char16_t* commandLine) {
  platform::CMessageLoop loop;
  appModule.AddMessageLoop(&loop);
  int result = 0;
  {
    auto process = std::make_unique<CDownProcess>(nullptr, commandLine, 0);
    const std::u16string copy = commandLine;
    if (process->CheckInstance()) {
      RaiseAndLogOpenFileLimit();
      result = process->Run(&loop, copy);
    }
  }
  appModule.RemoveMessageLoop();
  return result;
}

}  // namespace

extern "C" int RunProcess(int, const char16_t* commandLine) {
  if (commandLine == nullptr) return 0;  // the host must pass a string; refuse rather than crash
  platform::CoInitialize();
  appModule.Init();
  platform::InitCommonControlsEx(INIT_COMMON_CONTROLS_SIZE, ICC_BAR_CLASSES);
  int result = 0;
  try {
    result = RunApplication(commandLine);
  } catch (...) {
    // No exception leaves the library; the host sees a failure code.
    result = -1;
  }
  appModule.Term();
  platform::CoUninitialize();
  return result;
}
