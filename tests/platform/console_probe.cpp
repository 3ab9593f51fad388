// Tells whether a program that platform::StartDetachedProcess starts shares its starter's console.
//   console_probe         ends with 1 when it has a console (GetConsoleCP answers only then), else 0
//   console_probe start   must have a console itself (else ends with 3); starts itself detached
//                         and ends with that child's code (2 when it could not)
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/process.h"

int main(int argc, char** argv) {
  const bool hasConsole = ::GetConsoleCP() != 0;
  if (argc < 2 || std::string(argv[1]) != "start") return hasConsole ? 1 : 0;
  if (!hasConsole) return 3;
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::u16string path(self, self + ::wcslen(self));
  const unsigned long child = platform::StartDetachedProcess(path, {});
  if (child == 0) return 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int exitCode = 2;
  while (!platform::ChildHasExited(child, exitCode)) {
    if (std::chrono::steady_clock::now() > deadline) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitCode;
}
