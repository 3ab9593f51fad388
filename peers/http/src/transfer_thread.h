// The library's one transfer thread: a libcurl multi handle that runs every request, woken by
// new requests and by shut-down, and the only thread that calls completions.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/nuvo_game_http.h"

namespace nuvo_http {

struct Request {
  std::string url;
  std::string headers;  // "\r\n"-separated lines
  std::uint64_t rangeStart = 0;
  bool toFile = false;
  AT::HttpCompletion completion;
};

class CTransferThread {
 public:
  CTransferThread() = default;
  ~CTransferThread() { Stop(); }
  CTransferThread(const CTransferThread&) = delete;
  CTransferThread& operator=(const CTransferThread&) = delete;

  bool Start();
  // Cancels every request without its completion and joins the thread.
  void Stop();
  // False when the thread is not running; the request is then dropped.
  bool Submit(std::unique_ptr<Request> request);
  std::int32_t Pending() const { return pending.load(); }

 private:
  struct Transfer;
  void Run();
  void Finish(Transfer& transfer, bool succeeded);

  std::mutex mutex;  // guards queue, running, stopping and the multi handle's life
  std::deque<std::unique_ptr<Request>> queue;
  void* multi = nullptr;  // CURLM*
  std::thread thread;
  bool running = false;
  std::atomic<bool> stopping{false};
  std::atomic<std::int32_t> pending{0};
};

}  // namespace nuvo_http
