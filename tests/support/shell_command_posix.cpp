/*
 * Decodes the wait status from std::system, so that callers get a plain exit code.
 */
#include "shell_command.h"

#include <sys/wait.h>

#include <cstdlib>

namespace test_support {

int RunShellCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support
