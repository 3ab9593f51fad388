// Many plain transfers (transfer/plain_transfer.h) on one thread and one curl multi handle, so
// that a task costs its socket, its working file and its bookkeeping, not a thread. The loop
// waits in curl_multi_poll; a job posted from another thread, a stop (Wake) or a due backoff or
// limit pause wakes it. A transfer the shared limit holds back has its receiving side paused
// until its turn, so no transfer ever sleeps the loop.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transfer/plain_transfer.h"

namespace transfer {

class CTransferLoop {
 public:
  CTransferLoop();
  // Ends the thread; the transfers still driven then end as stopped, their done called first.
  ~CTransferLoop();
  CTransferLoop(const CTransferLoop&) = delete;
  CTransferLoop& operator=(const CTransferLoop&) = delete;

  // From any thread: job runs on the loop's thread, in order. False when the loop could not be
  // started (no thread or no multi handle to be had): job never runs.
  bool Post(std::function<void()> job);
  // On the loop's thread (in a posted job or a done): drives transfer from its Start to its
  // end, then calls done there, in which the transfer may be destroyed.
  void Drive(CPlainTransfer& transfer, std::function<void()> done);
  // errno of the last start that failed (0: none), for the caller's text.
  int StartError();
  // From any thread, after a driven transfer's stop flag was set: it ends promptly.
  void Wake();
  bool OnLoopThread() const { return std::this_thread::get_id() == threadId; }
  // How many transfers it drives now (the loop's thread only).
  std::size_t Driven() const { return entries.size(); }

 private:
  struct Entry {
    CPlainTransfer* transfer = nullptr;
    std::function<void()> done;
    bool inMulti = false;
    bool paused = false;
    std::chrono::steady_clock::time_point due{};  // of a backoff, or of a pause's end
  };
  using Entries = std::map<CPlainTransfer*, Entry>;

  bool Started();
  void Main();
  void RunJobs();
  void Step(CPlainTransfer* transfer, PlainStep step);
  void Leave(Entry& entry);
  void ReadDone();
  void HoldBack();
  void ResumeDue();
  void EndStopped();
  void EndAll();
  int PollMs() const;

  std::mutex lock;  // guards jobs, quit, woken and the multi pointer against Wake and Post
  std::condition_variable started;
  std::vector<std::function<void()>> jobs;
  bool quit = false;
  bool woken = false;
  int startError = 0;
  CURLM* multi = nullptr;
  std::thread thread;
  std::atomic<std::thread::id> threadId{};

  // The loop's thread only.
  Entries entries;
  // Backoffs and pauses by their end; one whose entry has gone or moved on is passed over.
  std::multimap<std::chrono::steady_clock::time_point, CPlainTransfer*> timers;
  // Transfers the limit asked to hold back during the last curl_multi_perform.
  std::vector<CPlainTransfer*> held;
};

}  // namespace transfer
