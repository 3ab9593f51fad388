#include "download_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "client_session.h"
#include "command_messages.h"
#include "engine_files.h"
#include "interrupt_relay.h"
#include "platform/code_page.h"
#include "platform/process.h"
#include "progress_line.h"
#include "shown_text.h"

namespace {

constexpr unsigned int WORKER_START_TIMEOUT_MS = 10000;
constexpr auto STOP_REPORT_TIMEOUT = std::chrono::seconds(3);
constexpr auto REASON_REPORT_GRACE = std::chrono::seconds(2);

// The values RunDownload returns. 130 follows the shell convention for a process ended by Ctrl-C,
// 128 plus signal number 2.
enum DownloadExit {
  DOWNLOAD_FINISHED = 0,
  DOWNLOAD_FAILED = 1,
  DOWNLOAD_NO_WORKER = 3,
  DOWNLOAD_NOT_SENT = 4,
  DOWNLOAD_NOT_ACCEPTED = 5,
  DOWNLOAD_STOPPED = 6,
  DOWNLOAD_INTERRUPTED = 130,
};

constexpr std::int32_t STATUS_FAILED = 2;
constexpr std::int32_t STATUS_FINISHED = 4;
constexpr std::int32_t STATUS_STOPPED = 5;

// What the reports, the timer thread and Ctrl-C tell each other.
struct DownloadState {
  std::mutex mutex;
  std::condition_variable changed;
  // These flags and the fields below are shared between threads and are guarded by the mutex.
  bool sawReport = false;
  bool done = false;
  bool interrupted = false;
  int exitCode = DOWNLOAD_FAILED;
  TaskReport last;
  std::string failReason;  // the worker's, when it told one
};

// The first outcome wins: if a finished report has set 0, a later timeout or a vanished worker
// changes nothing. It locks the mutex itself, so a caller must not hold it; std::mutex is not
// recursive.
void Finish(DownloadState& state, CClientSession& session, int code) {
  {
    std::lock_guard lock(state.mutex);
    if (state.done) return;
    state.done = true;
    state.exitCode = code;
  }
  state.changed.notify_all();
  session.Quit();
}

}  // namespace

std::string DefaultTaskId(const std::string& url, const std::string& path) {
  // FNV-1a: stable across runs and builds, which std::hash is not.
  std::uint64_t h = 1469598103934665603ULL;
  // The newline keeps link and path apart; without it "ab" + "c" and "a" + "bc" would give the
  // same id.
  for (char c : url + '\n' + path) {
    // Where char is signed, a byte such as 0xC3 would widen to 0xFFFFFFFFFFFFFFC3 and change the
    // upper bits, so the id would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "dl-%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

int RunDownload(const DownloadOptions& options) {
  const std::string taskId =
      options.taskId.empty() ? DefaultTaskId(options.url, options.path) : options.taskId;
  const bool bar = !options.json && platform::StandardOutputIsTerminal();
  CClientSession session(options.clientDir);
  DownloadState state;

  session.SetFailReasonSink([&](const std::u16string& id, const std::u16string& reason) {
    if (platform::WideToUtf8(id) != taskId) return;
    {
      std::lock_guard lock(state.mutex);
      state.failReason = platform::WideToUtf8(reason);
    }
    state.changed.notify_all();
  });
  auto onReport = [&](const std::u16string& wide) {
    const std::string json = platform::WideToUtf8(wide);
    TaskReport report;
    if (!ParseTaskReport(json, report) || report.taskId != taskId) return;
    {
      std::lock_guard lock(state.mutex);
      state.sawReport = true;
      state.last = report;
    }
    if (bar) {
      std::fprintf(stdout, "\r%s\x1b[K", FormatProgressLine(report).c_str());
    } else {
      std::fwrite(json.data(), 1, json.size(), stdout);
      std::string reason;
      {
        std::lock_guard lock(state.mutex);
        reason = state.failReason;
      }
      // The reason as a line of its own after the failed report; the reports stay as they came.
      if (report.status == STATUS_FAILED && !reason.empty()) {
        const std::string line = FormatFailReasonJson(taskId, reason);
        std::fwrite(line.data(), 1, line.size(), stdout);
      }
    }
    std::fflush(stdout);
    if (report.status == STATUS_FINISHED) Finish(state, session, DOWNLOAD_FINISHED);
    if (report.status == STATUS_FAILED) Finish(state, session, DOWNLOAD_FAILED);
    if (report.status == STATUS_STOPPED) {
      bool interrupted;
      {
        std::lock_guard lock(state.mutex);
        interrupted = state.interrupted;
      }
      Finish(state, session, interrupted ? DOWNLOAD_INTERRUPTED : DOWNLOAD_STOPPED);
    }
  };
  if (!session.RegisterAsClient(onReport)) {
    std::fprintf(stderr, "nuvo-client: another client holds endpoint 1, so the reports would "
                         "not reach this one; stop it first\n");
    return DOWNLOAD_FAILED;
  }
  if (std::string error = session.EnsureWorker(WORKER_START_TIMEOUT_MS); !error.empty()) {
    std::fprintf(stderr, "nuvo-client: cannot reach the worker: %s\n", Shown(error).c_str());
    return DOWNLOAD_NO_WORKER;
  }
  const std::u16string wideId = platform::Utf8ToWide(taskId);
  // Ahead of the start, so that a start no engine takes is already told with its reason.
  if (!session.AskForFailReasons()) {
    std::fprintf(stderr, "nuvo-client: the worker did not take the command: %s\n",
                 CIPCChannel::LastFailure().c_str());
    return DOWNLOAD_NOT_SENT;
  }
  if (options.limitKiB > 0 && !session.Send(BuildSpeedLimitMessage(options.limitKiB, 0))) {
    std::fprintf(stderr, "nuvo-client: the worker did not take the speed limit: %s\n",
                 Shown(CIPCChannel::LastFailure()).c_str());
    return DOWNLOAD_NOT_SENT;
  }
  if (!session.Send(BuildStartMessage(wideId, platform::Utf8ToWide(options.url),
                                      platform::Utf8ToWide(options.path)))) {
    std::fprintf(stderr, "nuvo-client: the worker did not take the command: %s\n",
                 Shown(CIPCChannel::LastFailure()).c_str());
    return DOWNLOAD_NOT_SENT;
  }

  const auto started = std::chrono::steady_clock::now();
  SetInterruptAction([&] {
    {
      std::lock_guard lock(state.mutex);
      if (state.done || state.interrupted) return;
      state.interrupted = true;
    }
    session.Send(BuildStopMessage(wideId));
    state.changed.notify_all();
  });
  std::thread timer([&] {
    std::unique_lock lock(state.mutex);
    auto reported = [&] { return state.sawReport || state.done || state.interrupted; };
    const bool first = state.changed.wait_for(
        lock, std::chrono::seconds(options.reportTimeoutSeconds),
        [&] { return reported() || !state.failReason.empty(); });
    // A reason with no report: the worker made no task (no engine could start the link), unless
    // the task's failed report is just behind it.
    if (!first || (!reported() && !state.changed.wait_for(lock, REASON_REPORT_GRACE, reported))) {
      lock.unlock();
      Finish(state, session, DOWNLOAD_NOT_ACCEPTED);
      return;
    }
    if (state.changed.wait(lock, [&] { return state.done || state.interrupted; }), state.done) {
      return;
    }
    // Interrupted: give the stop's report a moment, then leave anyway.
    if (!state.changed.wait_for(lock, STOP_REPORT_TIMEOUT, [&] { return state.done; })) {
      lock.unlock();
      Finish(state, session, DOWNLOAD_INTERRUPTED);
    }
  });
  const bool quit = session.RunUntilQuitOrWorkerGone();
  if (!quit) Finish(state, session, DOWNLOAD_FAILED);
  timer.join();
  SetInterruptAction(nullptr);
  if (bar) std::fputc('\n', stdout);

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::lock_guard lock(state.mutex);
  // Every text below may hold what a server or the worker sent (the reason is the server's
  // status phrase): shown, never acted on by the terminal.
  const std::string because = state.failReason.empty() ? "" : ": " + Shown(state.failReason);
  switch (state.exitCode) {
    case DOWNLOAD_FINISHED: {
      // Measured from the start command, so a resumed task's average counts the earlier bytes.
      const std::int64_t size = std::max(state.last.totalSize, state.last.totalDownload);
      const auto perSecond = static_cast<std::int64_t>(seconds > 0 ? size / seconds : 0);
      std::fprintf(bar ? stdout : stderr, "%sdone: %s, %s in %s, %s/s on average\n",
                   bar ? "" : "nuvo-client: ", Shown(options.path).c_str(), FormatBytes(size).c_str(),
                   FormatDuration(seconds).c_str(), FormatBytes(perSecond).c_str());
      break;
    }
    case DOWNLOAD_FAILED:
      std::fprintf(stderr, "nuvo-client: %s after %s of %s%s\n",
                   quit ? "the download failed" : "the worker ended",
                   FormatBytes(state.last.totalDownload).c_str(),
                   state.last.totalSize > 0 ? FormatBytes(state.last.totalSize).c_str() : "?",
                   quit ? because.c_str() : "");
      break;
    case DOWNLOAD_NOT_ACCEPTED: {
      std::string lacking;
      for (const std::string& file : MissingEngineFiles(options.clientDir)) {
        lacking += (lacking.empty() ? "; the client folder " +
                                          Shown(platform::WideToUtf8(options.clientDir)) + " lacks "
                                    : " and ") +
                   file;
      }
      std::fprintf(stderr, "nuvo-client: no report for the task: %s%s\n",
                   state.failReason.empty() ? "no engine accepted the link or none is available"
                                            : Shown(state.failReason).c_str(),
                   lacking.c_str());
      break;
    }
    case DOWNLOAD_STOPPED:
    case DOWNLOAD_INTERRUPTED:
      std::fprintf(stderr, "nuvo-client: stopped; run the same command again to resume "
                           "(task id %s)\n", Shown(taskId).c_str());
      break;
  }
  return state.exitCode;
}
