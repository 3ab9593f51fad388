// The worker's one export. The calling thread becomes the worker's main thread and the call
// returns when the worker has ended.
#include <memory>
#include <string>

#include "platform/app_module.h"
#include "platform/com.h"
#include "shell/down_process.h"

namespace {

constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
constexpr DWORD INIT_COMMON_CONTROLS_SIZE = 8;

platform::CAppModule appModule;

int RunApplication(const char16_t* commandLine) {
  platform::CMessageLoop loop;
  appModule.AddMessageLoop(&loop);
  int result = 0;
  {
    auto process = std::make_unique<CDownProcess>(nullptr, commandLine, 0);
    const std::u16string copy = commandLine;
    if (process->CheckInstance()) result = process->Run(&loop, copy);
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
