#include "shell_command.h"

#include <cstdlib>

namespace test_support {

// cmd's own exit code is the command's.
int RunShellCommand(const std::string& command) { return std::system(command.c_str()); }

}  // namespace test_support
