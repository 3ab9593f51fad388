// One download of the library: a transfer thread that fetches the address with libcurl into the
// target file, resuming from the side files when they allow it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "relay/relay_api.h"
#include "resume_state.h"

struct TransferSettings {
  long connectTimeoutSeconds = 45;
  // A transfer slower than one byte a second for this long is given up.
  long stallSeconds = 45;
};

class CRelayTransfer {
 public:
  CRelayTransfer(std::uint32_t handle, std::string address, std::filesystem::path target,
                 RelayEventProc callback, void* context, TransferSettings settings);
  ~CRelayTransfer();
  CRelayTransfer(const CRelayTransfer&) = delete;
  CRelayTransfer& operator=(const CRelayTransfer&) = delete;

  bool Start();
  // Ends the transfer and waits for its thread; no event follows. Idempotent.
  void Stop();
  void Snapshot(RelayTaskInfo& info);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  enum class Outcome { Complete, Refused, Error, Stopped };

  void Run();
  Outcome Transfer(std::int64_t offset, const ResumeState& resumed, bool& rangeRefused);
  bool BeginBody(CURL* easy);
  bool WriteBody(const char* data, std::size_t size);
  void Checkpoint();
  void SetStatus(std::int32_t status);
  void UpdateSpeed(bool force);
  void Finish(Outcome outcome);

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

  const std::uint32_t handle;
  const std::string address;
  const CResumeFiles files;
  const RelayEventProc callback;
  void* const context;
  const TransferSettings settings;

  CURLM* multi = nullptr;
  std::atomic<bool> stopRequested{false};
  std::thread thread;
  std::mutex stopLock;  // serialises Stop callers

  // Transfer thread only.
  CURL* current = nullptr;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::int64_t offset = 0;
  std::int64_t sinceCheckpoint = 0;
  bool bodyStarted = false;
  bool bodyRejected = false;
  std::string validator;
  std::int64_t speedMark = 0;
  std::chrono::steady_clock::time_point speedTime;

  std::mutex infoLock;  // guards the fields below
  std::int64_t totalSize = 0;
  std::int64_t received = 0;
  std::int64_t resumedFrom = 0;
  std::uint32_t speed = 0;
  std::uint32_t httpStatus = 0;
  std::uint32_t attempt = 0;
  std::int32_t lastError = 0;
  std::int32_t status = RELAY_TASK_CREATED;
};
