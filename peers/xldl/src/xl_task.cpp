/*
 * Runs one download from request to end state. Start posts Begin to the task's loop, which either
 * drives a plain transfer there or hands the work to a thread of the task's own, and PlainEnded
 * may move a plain run onto such a thread later. Every run finishes in End, which records the
 * state, tells onEnd and only then clears running. Start and Shutdown wait for that before they go
 * on, so two runs never overlap. The figures are shared under mutex, while control keeps the
 * control calls apart.
 */
#include "xl_task.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "empty_working_file.h"
#include "fail_reason.h"
#include "text.h"
#include "thunder_link.h"
#include "segmented_task_transfer.h"
#include "task_loop.h"
#include "transfer/file_calls.h"

namespace xldl {

namespace files = transfer::files;

bool TaskSpec::HasPlainName() const {
  return !fileName.empty() && fileName != "." && fileName != ".." &&
         std::none_of(fileName.begin(), fileName.end(), files::IsPathSeparator);
}

// "/tmp" and "a.bin" give "/tmp/a.bin"; an empty folder would give "/a.bin", so callers that touch
// the disk check for one first.
std::string TaskSpec::SavePath() const {
  // A root folder ("/", "C:\") ends in its separator already.
  if (!folder.empty() && files::IsPathSeparator(folder.back())) return folder + fileName;
  return folder + files::PATH_SEPARATOR + fileName;
}

CXlTask::CXlTask(TaskSpec spec, std::function<void()> onEnd)
    : spec(std::move(spec)), onEnd(std::move(onEnd)), loop(NextTaskLoop()) {}

CXlTask::~CXlTask() { Shutdown(); }

std::int32_t CXlTask::Start() {
  std::lock_guard<std::mutex> controlLock(control);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (state == XL_STATE_RUNNING || state == XL_STATE_COMPLETE) return 1;
  }
  // A stopping transfer ends promptly; the new one must not share the working file with it.
  AwaitIdle();
  JoinThread();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The run just awaited may have completed although a stop was asked for; its file is then done
    // and must not be fetched again.
    if (state == XL_STATE_COMPLETE) return 1;
    state = XL_STATE_RUNNING;
    errorCode = XL_ERROR_NONE;
    failReason.clear();
    speed.Reset(downloaded);
    running = true;
  }
  // No Stop can fall between the running state and this reset, because control is still held.
  stopRequested.store(false);
  // From a successful post on, the run belongs to the loop's thread. If the post fails, End runs
  // here instead, so that running is cleared and a later AwaitIdle does not hang.
  if (!loop.Post([this] { Begin(); })) {
    const int error = loop.StartError();
    End({TransferOutcome::FAILED, XL_ERROR_NETWORK,
         "cannot start the HTTP client" + (error != 0 ? " (" + SystemErrorText(error) + ")" : std::string())});
  }
  return 1;
}

std::int32_t CXlTask::Stop() {
  std::lock_guard<std::mutex> controlLock(control);
  std::lock_guard<std::mutex> lock(mutex);
  // Only the request to stop is made here; SetEndState later turns stopping into the state the
  // transfer really ended in.
  if (state == XL_STATE_RUNNING) {
    stopRequested.store(true);
    state = XL_STATE_STOPPING;
    loop.Wake();
  } else if (state == XL_STATE_PENDING) {
    state = XL_STATE_STOPPED;
  }
  return 1;
}

void CXlTask::Shutdown() {
  Stop();
  std::lock_guard<std::mutex> controlLock(control);
  AwaitIdle();
  JoinThread();
}

void CXlTask::AwaitIdle() {
  std::unique_lock<std::mutex> lock(mutex);
  idle.wait(lock, [this] { return !running; });
}

void CXlTask::JoinThread() {
  // The lock makes this wait until RunOnThread has stored the new thread object, even if that
  // thread has already reached End.
  std::lock_guard<std::mutex> lock(threadLock);
  if (thread.joinable()) thread.join();
}

void CXlTask::RemoveEmptyWorkingFile() {
  // The same conditions as in MakeRequest: without them the path could lie outside the task's
  // folder. The prefix picks the free function over this method.
  if (!spec.folder.empty() && spec.HasPlainName()) xldl::RemoveEmptyWorkingFile(spec.SavePath());
}

void CXlTask::Fill(XlTaskInfoEx& info) {
  std::lock_guard<std::mutex> lock(mutex);
  info.state = state;
  info.errorCode = errorCode;
  char16_t name[XL_INFO_NAME_CAPACITY] = {};
  // One unit is kept back for the terminator, which the zeroed array supplies; a longer name is
  // cut.
  const std::size_t length = std::min(spec.reportedName.size(), XL_INFO_NAME_CAPACITY - 1);
  std::memcpy(name, spec.reportedName.data(), length * sizeof(char16_t));
  std::memcpy(info.fileName, name, sizeof name);
  info.totalSize = totalSize;
  info.downloaded = downloaded;
  // 3 of 4 bytes give 0.75, and an unknown size gives 0. A completed empty file also has size 0,
  // hence the fixed 1.0 for the complete state below.
  info.progress = totalSize > 0 ? static_cast<float>(static_cast<double>(downloaded) /
                                                     static_cast<double>(totalSize))
                                : 0.0f;
  if (state == XL_STATE_COMPLETE) info.progress = 1.0f;
  const std::int64_t bytesPerSecond = state == XL_STATE_RUNNING ? speed.BytesPerSecond() : 0;
  info.speed = static_cast<std::int32_t>(std::min<std::int64_t>(bytesPerSecond, INT32_MAX));
  info.speedSecond = 0;
}

std::u16string CXlTask::FailReason() {
  std::lock_guard<std::mutex> lock(mutex);
  return state == XL_STATE_FAILED ? failReason : std::u16string();
}

void CXlTask::OnStarted(std::int64_t position, std::int64_t total) {
  std::lock_guard<std::mutex> lock(mutex);
  // 0 stands for an unknown size; SetEndState fills it in from the bytes received on completion.
  totalSize = total > 0 ? total : 0;
  downloaded = position;
  speed.Reset(position);
}

void CXlTask::OnProgress(std::int64_t position) {
  std::lock_guard<std::mutex> lock(mutex);
  downloaded = position;
  speed.Record(position);
}

std::optional<TransferResult> CXlTask::MakeRequest() {
  // Cleared first, so that a request refused below does not make End remove the working file of an
  // earlier run's path.
  hasRequest = false;
  const std::optional<std::string> address = ResolveLink(spec.link);
  if (!address) {
    return TransferResult{TransferOutcome::FAILED, XL_ERROR_BAD_LINK,
                          spec.link.empty() ? "no link given" : "not an http, https or thunder link: " + spec.link};
  }
  if (spec.folder.empty()) return TransferResult{TransferOutcome::FAILED, XL_ERROR_FILE, "no save folder given"};
  if (!spec.HasPlainName()) {
    return TransferResult{TransferOutcome::FAILED, XL_ERROR_FILE,
                          "cannot write " + spec.SavePath() + " (not a file name)"};
  }
  request = TransferRequest{};
  request.link = spec.link;
  request.address = *address;
  request.savePath = spec.SavePath();
  request.retryLimit = spec.retryLimit;
  request.resumeAllowed = spec.resumeAllowed;
  // Set before the last check, so a refusal by RefusedNames still lets End clear away an empty
  // working file.
  hasRequest = true;
  return RefusedNames(request);
}

void CXlTask::Begin() {
  // A stop may have arrived while this call was queued on the loop.
  if (stopRequested.load()) return End({TransferOutcome::STOPPED, 0, {}});
  if (std::optional<TransferResult> failure = MakeRequest()) return End(*failure);
  // Ranges recorded by a segmented run go on segmented, on a thread of the task's own.
  if (HasSegmentJournal(request)) return RunOnThread([this] { return RunTransfer(request, *this); });
  plainRun = std::make_unique<CTaskPlainRun>(request, *this, true, true);
  if (std::optional<TransferResult> failure = plainRun->Prepare()) {
    // Released before End, since the task may be destroyed as soon as End has cleared running; the
    // same order holds in PlainEnded.
    plainRun.reset();
    return End(*failure);
  }
  loop.Drive(plainRun->Transfer(), [this] { PlainEnded(); });
}

void CXlTask::PlainEnded() {
  std::optional<PlainPrefix> prefix;
  // A result means the run is over. Without one the transfer goes on segmented, and prefix tells
  // ContinueTransfer what the plain run left; it is captured by value because this frame is gone
  // by then.
  const std::optional<TransferResult> result = plainRun->Conclude(prefix);
  plainRun.reset();
  if (result) return End(*result);
  RunOnThread([this, prefix] { return ContinueTransfer(request, *this, prefix); });
}

void CXlTask::RunOnThread(std::function<TransferResult()> rest) {
  std::lock_guard<std::mutex> lock(threadLock);
  // Assigning over a joinable std::thread would end the process.
  if (thread.joinable()) thread.join();  // a run before this one, ended already
  try {
    thread = std::thread([this, rest = std::move(rest)] { End(rest()); });
  } catch (const std::system_error&) {
    End({TransferOutcome::FAILED, XL_ERROR_NETWORK, "cannot start the HTTP client"});
  }
}

void CXlTask::End(const TransferResult& result) {
  if (hasRequest && result.outcome == TransferOutcome::FAILED) xldl::RemoveEmptyWorkingFile(request.savePath);
  SetEndState(result);
  // running is still true here, so a callback that calls Shutdown on this task would wait for
  // itself.
  if (onEnd) onEnd();
  // Told under the lock: once a waiter sees the run ended it may destroy the task, so nothing of
  // it is touched after the lock is released.
  std::lock_guard<std::mutex> lock(mutex);
  running = false;
  idle.notify_all();
}

void CXlTask::SetEndState(const TransferResult& result) {
  std::lock_guard<std::mutex> lock(mutex);
  switch (result.outcome) {
    case TransferOutcome::COMPLETE:
      state = XL_STATE_COMPLETE;
      if (totalSize == 0) totalSize = downloaded;
      break;
    case TransferOutcome::STOPPED:
      state = XL_STATE_STOPPED;
      break;
    case TransferOutcome::FAILED:
      state = XL_STATE_FAILED;
      errorCode = result.errorCode;
      failReason = Utf8ToUtf16(result.reason);
      break;
  }
}

}  // namespace xldl
