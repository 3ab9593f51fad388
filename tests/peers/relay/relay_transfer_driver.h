// Runs one Relay library transfer to its end, as the library's PPStartTask would, with the
// settings a test picks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "relay_transfer.h"

constexpr std::int64_t RELAY_MIB = 1 << 20;

// Several connections at once from the first byte, pieces small enough for test files.
inline TransferSettings SplitAtOnce(int connections) {
  TransferSettings settings;
  settings.http.connections = connections;
  settings.http.minSegmentedSize = 1 * RELAY_MIB;
  settings.minPiece = 256 * 1024;
  settings.http.splitBelowBytesPerSecond = 0.0;
  settings.http.backoffFirstMs = 10;
  settings.http.backoffMaxMs = 20;
  settings.recordInterval = std::chrono::milliseconds(10);
  return settings;
}

struct RelayRunResult {
  std::int32_t event = 0;  // RELAY_EVENT_…, 0 when none came in time
  RelayTaskInfo info{};
  std::string failReason;
};

class CRelayRun {
 public:
  // Starts the transfer; Await gives its end.
  CRelayRun(const std::string& address, const std::filesystem::path& target,
            const TransferSettings& settings)
      : transfer(1, address, target, &CRelayRun::OnEvent, this, settings) {
    started = transfer.Start();
  }
  RelayRunResult Await(std::chrono::seconds bound = std::chrono::seconds(60)) {
    RelayRunResult result;
    if (started) {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait_for(lock, bound, [this] { return event != 0; });
      result.event = event;
    }
    transfer.Stop();
    transfer.Snapshot(result.info);
    result.failReason = transfer.FailReason();
    return result;
  }

 private:
  static void OnEvent(std::int32_t type, std::uint32_t, void* self) {
    auto* run = static_cast<CRelayRun*>(self);
    {
      std::lock_guard<std::mutex> lock(run->mutex);
      run->event = type;
    }
    run->wake.notify_all();
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::int32_t event = 0;
  CRelayTransfer transfer;
  bool started = false;
};
