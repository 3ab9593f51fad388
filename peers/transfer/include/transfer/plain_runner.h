// Drives one plain transfer (transfer/plain_transfer.h) to its end on the calling thread, on a
// curl multi handle of its own that lives only while it runs, so an ended transfer holds no
// descriptor. Another thread's Wake makes a stop seen at once, in a request or in a backoff.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "transfer/plain_transfer.h"

namespace transfer {

class CPlainRunner {
 public:
  // stop: the transfer's stop flag (its hooks' StopFlag).
  const PlainResult& Run(CPlainTransfer& transfer, const std::atomic<bool>& stop);
  // One small request of the caller's before Run (a look for a file beside the download), on
  // the connection that Run then goes on with, so that it costs one request and no handshake.
  // The result of the transfer; CURLE_ABORTED_BY_CALLBACK once stop is set.
  CURLcode Fetch(CURL* easy, const std::atomic<bool>& stop);
  // Lets the connection go without a Run (Run lets it go at its end).
  void Release() { Close(); }
  ~CPlainRunner() { Close(); }
  // From any thread, after the stop flag was set.
  void Wake();

 private:
  bool Open();
  void Close();
  CURLcode Perform(CPlainTransfer& transfer, const std::atomic<bool>& stop);
  void WaitUntil(std::chrono::steady_clock::time_point due, const std::atomic<bool>& stop);

  std::mutex lock;  // guards multi against Wake, and is the lock of the wait between attempts
  std::condition_variable wake;
  CURLM* multi = nullptr;
};

}  // namespace transfer
