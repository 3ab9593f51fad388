// One task of the Relay service. The service's threads and the library's callback write the
// changing fields while the engine adapter reads them without a lock, so each of those fields is
// an atomic: a reader sees the old or the new value, never a mix. Fields are not updated
// together. Identity, paths and link never change after registration.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "relay_service/relay_binding.h"

enum RelayItemState : std::int32_t {
  RIS_NONE = 0,
  RIS_QUEUED = 1,
  RIS_RUNNING = 2,
  RIS_FINISHED = 3,
  RIS_FAILED = 4,
  RIS_INSTALL_QUEUED = 5,
  RIS_INSTALLING = 6,
  RIS_INSTALLED = 7,
  RIS_INSTALL_FAILED = 8,
  RIS_STOPPED = 9,
  RIS_REMOVED = 10,
};

// The owner's notification: user data, task id, code (see relay_service.h). Must not call back
// into the service.
using RelayItemCallback = std::function<void(std::uint32_t userData, std::uint32_t id,
                                             std::int32_t code)>;

struct RelayItemData {
  std::uint32_t id = 0;
  std::u16string savePath;
  // As registered; the library is given a rewritten copy.
  std::u16string url;
  // Empty, or ending with a separator.
  std::u16string installDir;
  std::atomic<std::uint32_t> taskHandle{0};
  std::atomic<std::int32_t> state{RIS_NONE};
  // Written only by the library, inside PPQueryTask on the command thread.
  RelayTaskInfo info{};
  // The fields of info that others read, copied out after every query.
  std::atomic<std::int64_t> infoTotalSize{0};
  std::atomic<std::int64_t> infoReceived{0};
  std::atomic<std::uint32_t> infoSpeed{0};
  std::atomic<double> percent{0.0};
  RelayItemCallback callback;
  std::uint32_t userData = 0;
  // The library refused the last start; cleared by a start it accepts.
  std::atomic<bool> startRefused{false};
  // The library's end events (complete or failed) so far, and how many of them the command
  // thread's last query after an end has answered: the figures and the reason of an end
  // arrive with that query.
  std::atomic<std::uint32_t> endEvents{0};
  std::atomic<std::uint32_t> settledEnds{0};
  // Why the task failed, from the library or the service; guarded by reasonLock.
  std::u16string failReason;
  mutable std::mutex reasonLock;

  RelayItemData() = default;
  RelayItemData(const RelayItemData&) = delete;
  RelayItemData& operator=(const RelayItemData&) = delete;
};

class CRelayItemNormal : public RelayItemData {
 public:
  virtual ~CRelayItemNormal() = default;

  virtual std::uint32_t GetId() const { return id; }
  virtual double GetPercent() const { return percent.load(); }
  virtual const char16_t* GetUrl() const { return url.c_str(); }
  virtual const char16_t* GetSavePath() const { return savePath.c_str(); }
  virtual const char16_t* GetInstallDir() const { return installDir.c_str(); }
  virtual std::int32_t GetState() const { return state.load(); }
  // The last query's speed while running; 0 in every other state.
  virtual std::uint32_t GetSpeed() const;

  bool StartRefused() const { return startRefused.load(); }
  // An end event whose final query has not run yet.
  bool EndFiguresPending() const { return endEvents.load() != settledEnds.load(); }
  std::u16string GetFailReason() const;
  void SetFailReason(std::u16string reason);

  std::int64_t GetTotalSize() const { return infoTotalSize.load(); }
  std::int64_t GetReceived() const { return infoReceived.load(); }
  // Copies the readable fields of info out for other threads; command thread only.
  void PublishInfo();
};
