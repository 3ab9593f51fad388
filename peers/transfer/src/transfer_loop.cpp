/*
 * Runs many curl transfers on one thread through a single multi handle. Other threads hand in work
 * with Post, which starts the thread at the first job, and Wake makes the loop look for stopped
 * transfers. Drive registers a transfer, and Step then moves it between the multi handle, a timer
 * and its end. The lock guards what threads share (jobs, quit, woken, startError, multi's
 * lifetime); entries, timers and held are used without it, so Drive belongs in a job or a done
 * callback.
 */
#include "transfer/transfer_loop.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace transfer {

namespace {

// Connections kept for later requests: enough for the tasks of a few servers, few enough that
// ended tasks hold no descriptors to speak of.
constexpr long KEPT_CONNECTIONS = 16;
// Without a timer due sooner, the loop looks at its transfers this often.
constexpr int IDLE_POLL_MS = 1000;

}  // namespace

CTransferLoop::CTransferLoop() = default;

CTransferLoop::~CTransferLoop() {
  {
    std::lock_guard<std::mutex> guard(lock);
    quit = true;
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
  // Joined outside the lock, because Main takes it to fetch jobs and to clean up.
  if (thread.joinable()) thread.join();
}

bool CTransferLoop::Started() {
  // Under lock. A start that failed (no descriptor for the wake-up, no thread) is tried again
  // with the next job.
  if (thread.joinable()) return true;
  // Cleared so that an old code is not reported as the reason; ENOMEM stands in when curl leaves
  // none.
  errno = 0;
  multi = curl_multi_init();
  if (multi == nullptr) {
    startError = errno != 0 ? errno : ENOMEM;
    return false;
  }
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, KEPT_CONNECTIONS);
  try {
    thread = std::thread([this] { Main(); });
  } catch (const std::system_error& failure) {
    curl_multi_cleanup(multi);
    multi = nullptr;
    startError = failure.code().value();
    return false;
  }
  threadId = thread.get_id();
  startError = 0;
  return true;
}

int CTransferLoop::StartError() {
  std::lock_guard<std::mutex> guard(lock);
  return startError;
}

bool CTransferLoop::Post(std::function<void()> job) {
  std::lock_guard<std::mutex> guard(lock);
  if (quit || !Started()) return false;
  jobs.push_back(std::move(job));
  // Ends the poll now; otherwise the job could wait up to IDLE_POLL_MS.
  curl_multi_wakeup(multi);
  return true;
}

void CTransferLoop::Wake() {
  std::lock_guard<std::mutex> guard(lock);
  woken = true;
  if (multi != nullptr) curl_multi_wakeup(multi);
}

void CTransferLoop::Drive(CPlainTransfer& transfer, std::function<void()> done) {
  Entry& entry = entries[&transfer];
  entry.transfer = &transfer;
  entry.done = std::move(done);
  // Only notes the transfer; HoldBack sets its timer once curl_multi_perform has returned.
  transfer.OnHold([this, held = &transfer] { this->held.push_back(held); });
  Step(&transfer, transfer.Start());
}

void CTransferLoop::Step(CPlainTransfer* transfer, PlainStep step) {
  const auto found = entries.find(transfer);
  if (found == entries.end()) return;
  Entry& entry = found->second;
  if (step == PlainStep::REQUEST) {
    CURL* easy = transfer->Easy();
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
    if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
      entry.inMulti = true;
      entry.paused = false;
      return;
    }
    // A handle curl would not add counts as a failed request, so the transfer itself chooses
    // between another try and its end.
    step = transfer->Finished(CURLE_FAILED_INIT);
    Step(transfer, step);
    return;
  }
  if (step == PlainStep::WAIT) {
    // Kept in the entry as well, so that ResumeDue can tell the current timer from an outdated
    // one.
    entry.due = transfer->RetryAt();
    timers.emplace(entry.due, transfer);
    return;
  }
  // Its done may destroy the transfer and drive others: the entry goes first.
  std::function<void()> done = std::move(entry.done);
  entries.erase(found);
  if (done) done();
}

void CTransferLoop::Leave(Entry& entry) {
  if (!entry.inMulti) return;
  curl_multi_remove_handle(multi, entry.transfer->Easy());
  entry.inMulti = false;
  entry.paused = false;
}

void CTransferLoop::ReadDone() {
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
    if (message->msg != CURLMSG_DONE) continue;
    // Copied first: removing the handle from the multi invalidates the message.
    const CURLcode result = message->data.result;
    void* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    const auto found = entries.find(static_cast<CPlainTransfer*>(owner));
    if (found == entries.end()) {
      curl_multi_remove_handle(multi, message->easy_handle);
      continue;
    }
    // Taken out before Step, which may add the same easy handle again for the next request.
    Leave(found->second);
    Step(found->first, found->first->Finished(result));
  }
}

void CTransferLoop::HoldBack() {
  std::vector<CPlainTransfer*> holding;
  holding.swap(held);
  for (CPlainTransfer* transfer : holding) {
    const auto found = entries.find(transfer);
    if (found == entries.end() || !found->second.inMulti || found->second.paused) continue;
    // curl paused it when its body callback refused the bytes; it goes on at its turn (or at
    // once, when that has passed meanwhile).
    Entry& entry = found->second;
    entry.paused = true;
    entry.due = std::max(transfer->PausedUntil(), std::chrono::steady_clock::now());
    timers.emplace(entry.due, transfer);
  }
}

void CTransferLoop::ResumeDue() {
  const auto now = std::chrono::steady_clock::now();
  while (!timers.empty() && timers.begin()->first <= now) {
    const auto [due, transfer] = *timers.begin();
    timers.erase(timers.begin());
    const auto found = entries.find(transfer);
    // Timers are not removed when a transfer moves on. If one was due at 5 s and the entry now
    // says 9 s, the first is dropped here.
    if (found == entries.end() || found->second.due != due) continue;
    Entry& entry = found->second;
    if (entry.paused) {
      entry.paused = false;
      // curl may deliver body bytes inside this call, so the transfer can land in held again;
      // HoldBack sees to it later in the same pass.
      curl_easy_pause(transfer->Easy(), CURLPAUSE_CONT);
    } else if (!entry.inMulti) {
      Step(transfer, transfer->Resume());
    }
  }
}

void CTransferLoop::EndStopped() {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!woken) return;
    woken = false;
  }
  // Collected first, since Step erases entries and a done callback may add some, which would upset
  // a walk over the map.
  std::vector<CPlainTransfer*> stopping;
  for (const auto& [transfer, entry] : entries) {
    if (transfer->Stopping()) stopping.push_back(transfer);
  }
  for (CPlainTransfer* transfer : stopping) {
    const auto found = entries.find(transfer);
    if (found == entries.end()) continue;
    const bool running = found->second.inMulti;
    Leave(found->second);
    // A running request is finished as aborted; a transfer waiting on its timer has no request to
    // finish and is resumed early instead.
    Step(transfer, running ? transfer->Finished(CURLE_ABORTED_BY_CALLBACK) : transfer->Resume());
  }
}

void CTransferLoop::EndAll() {
  while (!entries.empty()) {
    Entry& entry = entries.begin()->second;
    Leave(entry);
    Step(entry.transfer, entry.transfer->Abandon());
  }
}

int CTransferLoop::PollMs() const {
  if (timers.empty()) return IDLE_POLL_MS;
  // Rounded up: with 0.4 ms left it polls 1 ms instead of spinning at 0. An overdue timer gives 0,
  // and 2500 ms is cut to 1000.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first -
                                                                 std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, IDLE_POLL_MS));
}

void CTransferLoop::RunJobs() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> guard(lock);
    due.swap(jobs);
  }
  // Run without the lock, so a job may itself call Post; what it adds waits for the next pass.
  for (std::function<void()>& job : due) job();
}

void CTransferLoop::Main() {
  for (;;) {
    RunJobs();
    {
      std::lock_guard<std::mutex> guard(lock);
      // Jobs accepted before quit still run; Post refuses new ones after it.
      if (quit && jobs.empty()) break;
    }
    EndStopped();
    ResumeDue();
    int running = 0;
    curl_multi_perform(multi, &running);
    ReadDone();
    HoldBack();
    curl_multi_poll(multi, nullptr, 0, PollMs(), nullptr);
  }
  EndAll();
  // Wake and the destructor use multi under this lock, and the null tells them it is gone.
  std::lock_guard<std::mutex> guard(lock);
  curl_multi_cleanup(multi);
  multi = nullptr;
}

}  // namespace transfer
