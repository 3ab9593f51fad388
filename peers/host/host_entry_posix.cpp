// The host's entry point on POSIX: the arguments, in the locale's character set, joined into the
// command line that a Windows program's wWinMain receives.
#include <string>
#include <vector>

#include "host/command_line_quoting.h"
#include "host/run_host.h"
#include "platform/code_page.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::AnsiToWide(argv[i]));
  return RunHost(JoinQuotedArguments(args));
}
