// nuvo-client: plays the platform client for the download worker. It holds endpoint 1, starts
// the worker's host from the client folder when the worker is not running, sends commands and
// prints the worker's reports.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client_session.h"
#include "command_messages.h"
#include "download_command.h"
#include "interrupt_relay.h"
#include "progress_line.h"
#include "platform/code_page.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/process.h"
#include "shown_text.h"

namespace {

// Codes for what this program decides itself. The further codes in the usage text belong to the
// download command, whose result main returns unchanged.
enum ExitCode {
  EXIT_OK = 0,
  EXIT_FAILED = 1,
  EXIT_USAGE = 2,
  EXIT_NO_WORKER = 3,
  EXIT_NOT_SENT = 4,
};

constexpr unsigned int WORKER_START_TIMEOUT_MS = 10000;

// The argument count covers the words after the command name, without options. main requires
// exactly this number, which lets later code index the arguments without checking again.
struct CommandHelp {
  const char* synopsis;
  const char* text;
  std::size_t arguments;
};

const std::map<std::string, CommandHelp>& Commands() {
  static const std::map<std::string, CommandHelp> commands = {
      {"start", {"start ID URL PATH", "Start task ID: download URL to the file PATH.", 3}},
      {"resume", {"resume ID", "Start task ID again after a stop.", 1}},
      {"stop", {"stop ID", "Stop task ID; the worker reports it once.", 1}},
      {"delete", {"delete ID", "Stop task ID and forget it.", 1}},
      {"limit",
       {"limit DOWN UP",
        "Set the download and upload speed limits (0 means the worker's default).", 2}},
      {"watch",
       {"watch",
        "Print every report of the worker, one JSON text per line, and as it comes the\n"
        "      worker's reason for a task that fails, as a line {\"taskid\",\"fail_reason\"}.",
        0}},
      {"download",
       {"download URL PATH [--id ID] [--json] [--limit KIB] [--report-timeout S]",
        "Download URL to PATH and follow it to the end: a progress bar on a terminal,\n"
        "      else (or with --json) each report's JSON text. Ctrl-C stops the task; the\n"
        "      same command resumes it. Exit 0 when finished (the last line gives the size,\n"
        "      the time and the average speed); 1 when it failed, with the worker's reason\n"
        "      when it has one (with --json also a line {\"taskid\",\"fail_reason\"}); 5 when\n"
        "      no report came within S seconds (default 15): no engine took the link. A\n"
        "      relative PATH is taken from the current folder. --limit sets the download\n"
        "      limit in KiB/s first.",
        2}},
  };
  return commands;
}

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: nuvo-client [--client-dir DIR] COMMAND [ARGS]\n"
               "       nuvo-client --version\n\n"
               "Commands:\n");
  for (const auto& [name, help] : Commands()) {
    std::fprintf(out, "  %s\n      %s\n", help.synopsis, help.text);
  }
  std::fprintf(out,
               "\nThe worker runs while a client holds endpoint 1. A command sent while no other\n"
               "client runs makes this process that client for as long as it runs: add --watch\n"
               "to stay and print the reports.\n"
               "The client folder (holding NuvoDownHost) defaults to this program's folder or\n"
               "$NUVO_CLIENT_DIR. 'nuvo-client COMMAND --help' describes one command.\n"
               "Exit codes: 0 done, 1 failed, 2 usage, 3 worker not available, 4 the worker did\n"
               "not take the command, 5 no engine took the link, 6 stopped, 130 interrupted.\n");
}

bool ParseInt32(const std::string& text, std::int32_t& value) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // Each test covers a different failure: empty text, which strtoll would turn into 0 with nothing
  // left over; trailing characters, as in "12k"; overflow of long long, reported through errno;
  // and a value such as 3000000000 that fits long long but not 32 bits. On failure the caller's
  // value is left unchanged.
  if (text.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

std::u16string DefaultClientDir() {
  // An empty variable counts as unset, so the program's own folder is used.
  if (const char* env = std::getenv("NUVO_CLIENT_DIR"); env && *env) {
    return platform::Utf8ToWide(env);
  }
  return platform::ParentPath(platform::GetExecutablePath());
}

void PrintReport(const std::u16string& json) {
  std::string text = platform::WideToUtf8(json);
  // Written by length, so a zero character inside a report would not cut it short. The flush lets
  // a reader at the other end of a pipe see the report at once.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void PrintFailReason(const std::u16string& taskId, const std::u16string& reason) {
  const std::string line =
      FormatFailReasonJson(platform::WideToUtf8(taskId), platform::WideToUtf8(reason));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Expects a command from the table with its argument count already checked by main. "watch" and
// "download" do not come here: RunCommand skips this step for the first, and main hands the second
// to RunDownload. The limit command is the one that can fail, because its arguments must be
// numbers.
bool BuildMessage(const std::string& command, const std::vector<std::string>& args,
                  CIPCData& message, std::string& error) {
  auto w = [](const std::string& s) { return platform::Utf8ToWide(s); };
  if (command == "start") {
    message = BuildStartMessage(w(args[0]), w(args[1]), w(args[2]));
  } else if (command == "resume") {
    message = BuildResumeMessage(w(args[0]));
  } else if (command == "stop") {
    message = BuildStopMessage(w(args[0]));
  } else if (command == "delete") {
    message = BuildDeleteMessage(w(args[0]));
  } else if (command == "limit") {
    std::int32_t down = 0;
    std::int32_t up = 0;
    if (!ParseInt32(args[0], down) || !ParseInt32(args[1], up)) {
      error = "limit: DOWN and UP must be 32-bit integers";
      return false;
    }
    message = BuildSpeedLimitMessage(down, up);
  }
  return true;
}

int RunCommand(const std::u16string& clientDir, const std::string& command,
               const std::vector<std::string>& args, bool watch) {
  CClientSession session(clientDir);
  session.SetFailReasonSink(&PrintFailReason);
  const bool isClient = session.RegisterAsClient(&PrintReport);
  if (command == "watch" && !isClient) {
    std::fprintf(stderr, "nuvo-client: %s\n", Shown(CIPCChannel::LastFailure()).c_str());
    return EXIT_FAILED;
  }
  if (std::string error = session.EnsureWorker(WORKER_START_TIMEOUT_MS); !error.empty()) {
    std::fprintf(stderr, "nuvo-client: cannot reach the worker: %s\n", Shown(error).c_str());
    return EXIT_NO_WORKER;
  }
  // A process that stays as the client prints what the worker says; a one-shot command that
  // holds endpoint 1 only while it sends does not ask.
  const bool stays = command == "watch" || watch;
  if (isClient && stays && !session.AskForFailReasons()) {
    std::fprintf(stderr, "nuvo-client: the worker did not take the command: %s\n",
                 CIPCChannel::LastFailure().c_str());
    return EXIT_NOT_SENT;
  }
  if (command != "watch") {
    CIPCData message;
    std::string error;
    if (!BuildMessage(command, args, message, error)) {
      std::fprintf(stderr, "nuvo-client: %s\n", error.c_str());
      return EXIT_USAGE;
    }
    if (!session.Send(message)) {
      std::fprintf(stderr, "nuvo-client: the worker did not take the command: %s\n",
                   Shown(CIPCChannel::LastFailure()).c_str());
      return EXIT_NOT_SENT;
    }
    if (!watch) return EXIT_OK;
  }
  SetInterruptAction([&session] { session.Quit(); });
  const bool quit = session.RunUntilQuitOrWorkerGone();
  SetInterruptAction(nullptr);
  if (!quit) std::fprintf(stderr, "nuvo-client: the worker has ended\n");
  return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  InstallInterruptRelay();
  std::vector<std::string> words(argv + 1, argv + argc);
  std::u16string clientDir = DefaultClientDir();
  bool watch = false;
  bool json = false;
  std::string taskId;
  unsigned int reportTimeout = 15;
  std::int32_t limitKiB = 0;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--client-dir") {
      if (i + 1 >= words.size()) {
        std::fprintf(stderr, "nuvo-client: --client-dir needs a folder\n");
        return EXIT_USAGE;
      }
      clientDir = platform::Utf8ToWide(words[++i]);
    } else if (words[i] == "--watch") {
      watch = true;
    } else if (words[i] == "--json") {
      json = true;
    } else if (words[i] == "--report-timeout") {
      std::int32_t seconds = 0;
      if (i + 1 >= words.size() || !ParseInt32(words[i + 1], seconds) || seconds <= 0) {
        std::fprintf(stderr, "nuvo-client: --report-timeout needs a number of seconds\n");
        return EXIT_USAGE;
      }
      reportTimeout = static_cast<unsigned int>(seconds);
      ++i;
    } else if (words[i] == "--limit") {
      if (i + 1 >= words.size() || !ParseInt32(words[i + 1], limitKiB) || limitKiB <= 0) {
        std::fprintf(stderr, "nuvo-client: --limit needs a speed in KiB/s\n");
        return EXIT_USAGE;
      }
      ++i;
    } else if (words[i] == "--id") {
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        std::fprintf(stderr, "nuvo-client: --id needs a task id\n");
        return EXIT_USAGE;
      }
      taskId = words[++i];
    } else {
      rest.push_back(words[i]);
    }
  }
  if (!rest.empty() && rest[0] == "--version") {
    std::printf("nuvo-client %s\n", NUVO_CLIENT_VERSION);
    return EXIT_OK;
  }
  if (rest.empty() || rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help") {
    PrintUsage(rest.empty() ? stderr : stdout);
    return rest.empty() ? EXIT_USAGE : EXIT_OK;
  }
  const std::string command = rest[0];
  auto found = Commands().find(command);
  if (found == Commands().end()) {
    std::fprintf(stderr, "nuvo-client: unknown command '%s' (try --help)\n",
                 Shown(command).c_str());
    return EXIT_USAGE;
  }
  std::vector<std::string> args(rest.begin() + 1, rest.end());
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: nuvo-client %s\n%s\n", found->second.synopsis, found->second.text);
    return EXIT_OK;
  }
  if (args.size() != found->second.arguments) {
    std::fprintf(stderr, "nuvo-client: usage: nuvo-client %s\n", found->second.synopsis);
    return EXIT_USAGE;
  }
  // The worker runs in a folder of its own: a relative save path would be taken from there.
  std::size_t pathArgument = command == "download" ? 1 : command == "start" ? 2 : args.size();
  if (pathArgument < args.size()) {
    std::string& path = args[pathArgument];
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
      std::fprintf(stderr, "nuvo-client: cannot make %s an absolute path: %s\n", Shown(path).c_str(),
                   error.message().c_str());
      return EXIT_USAGE;
    }
    path = absolute.string();
  }
  if (command == "download") {
    return RunDownload(
        DownloadOptions{clientDir, args[0], args[1], taskId, json, reportTimeout, limitKiB});
  }
  return RunCommand(clientDir, command, args, watch);
}
