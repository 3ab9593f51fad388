// The host's entry point on Windows. The host is a GUI program (linked -mwindows), so starting it
// opens no console window and it is not tied to its starter's console (closing that console or
// Ctrl-Break there does not end the worker). It takes its command line as UTF-16 (-municode):
// the ANSI arguments of main would turn every character outside the code page into '?'.
#include <windows.h>

#include <string>

#include "host/run_host.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return RunHost(commandLine == nullptr ? std::u16string()
                                        : std::u16string(reinterpret_cast<const char16_t*>(commandLine)));
}
