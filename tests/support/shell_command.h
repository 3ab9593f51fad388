// A command line run by the system's shell (sh on POSIX, cmd on Windows), waited for.
#pragma once

#include <string>

namespace test_support {

// The command's exit code, or -1 when it did not exit by itself (a signal ended it).
int RunShellCommand(const std::string& command);

}  // namespace test_support
