#include "transfer/plain_runner.h"

#include <algorithm>

namespace transfer {

namespace {

// A stop flag set without a Wake is seen within this.
constexpr int POLL_MS = 100;

}  // namespace

bool CPlainRunner::Open() {
  std::lock_guard<std::mutex> guard(lock);
  if (multi != nullptr) return true;  // kept from a Fetch
  multi = curl_multi_init();
  // One connection kept at a time: after a broken answer the fresh connection's return to the
  // cache closes the one that carried it, which is then never asked again.
  if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  return multi != nullptr;
}

void CPlainRunner::Close() {
  std::lock_guard<std::mutex> guard(lock);
  if (multi != nullptr) curl_multi_cleanup(multi);
  multi = nullptr;
}

void CPlainRunner::Wake() {
  std::lock_guard<std::mutex> guard(lock);
  if (multi != nullptr) curl_multi_wakeup(multi);
  wake.notify_all();
}

const PlainResult& CPlainRunner::Run(CPlainTransfer& transfer, const std::atomic<bool>& stop) {
  PlainStep step = Open() ? transfer.Start() : transfer.Unstartable();
  while (step != PlainStep::DONE) {
    if (step == PlainStep::WAIT) {
      WaitUntil(transfer.RetryAt(), stop);
      step = transfer.Resume();
      continue;
    }
    step = transfer.Finished(Perform(transfer, stop));
  }
  Close();
  return transfer.Result();
}

CURLcode CPlainRunner::Fetch(CURL* easy, const std::atomic<bool>& stop) {
  if (!Open()) return CURLE_FAILED_INIT;
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  while (!stop.load()) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int pending = 0;
    bool ended = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        ended = true;
      }
    }
    if (ended) break;
    curl_multi_poll(multi, nullptr, 0, POLL_MS, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

CURLcode CPlainRunner::Perform(CPlainTransfer& transfer, const std::atomic<bool>& stop) {
  CURL* easy = transfer.Easy();
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  bool ended = false;
  bool paused = false;
  while (!ended) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        ended = true;
      }
    }
    if (ended) break;
    // The shared limit holds the receiving side back until its turn; a stop lets it go, so
    // that the callbacks see the stop.
    const auto now = std::chrono::steady_clock::now();
    const bool hold = transfer.PausedUntil() > now && !stop.load();
    if (hold != paused) {
      curl_easy_pause(easy, hold ? CURLPAUSE_RECV : CURLPAUSE_CONT);
      paused = hold;
    }
    int waitMs = POLL_MS;
    if (paused) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer.PausedUntil() - now);
      waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, POLL_MS));
    }
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

void CPlainRunner::WaitUntil(std::chrono::steady_clock::time_point due, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> guard(lock);
  while (!stop.load() && std::chrono::steady_clock::now() < due) {
    wake.wait_until(guard, std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(POLL_MS)));
  }
}

}  // namespace transfer
