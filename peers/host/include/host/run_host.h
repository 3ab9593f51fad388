// The host's work once its entry point has its command line: load the worker beside the
// executable and run it. Returns the process's exit code.
#pragma once

#include <string>

// commandLine: the arguments without the program's own path, quoted as Windows quotes them.
int RunHost(const std::u16string& commandLine);
