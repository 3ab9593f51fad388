// The peer-to-peer engine: the download manager's engine interface on top of one Relay service.
// Engine task handles are the service's item ids. Manager's thread only; UnInit before
// destruction.
#pragma once

#include <array>
#include <string_view>

#include "download/download_engine.h"
#include "download/task_end_notice.h"
#include "relay_service/relay_service.h"

// The library's side files beside a target, in the order they are deleted.
inline constexpr std::array<std::u16string_view, 3> RELAY_SIDE_FILE_SUFFIXES = {u".mem", u".P2P",
                                                                                u".trt"};

class CRelayEngine : public CDownloadEngine {
 public:
  // endNotice, when given, hears of every settled end of a task (on the service's command thread).
  explicit CRelayEngine(RelayBinder binder = DefaultRelayBinder(), TaskEndNotice endNotice = {});
  virtual ~CRelayEngine() = default;

  std::int32_t Init() override;
  std::int32_t UnInit() override;
  std::int32_t StartTask(EngineTaskHandle handle) override;
  std::int32_t CreateTask(DownTask& task) override;
  std::int32_t StopTask(EngineTaskHandle handle) override;
  std::int32_t DeleteTask(EngineTaskHandle handle, std::int32_t deleteSideFiles) override;
  std::int32_t QueryTask(EngineTaskHandle handle, DownTaskStatus& status) override;
  std::int32_t SetDownloadSpeedLimit(std::int32_t limit) override;
  std::int32_t SetUploadSpeedLimit(std::int32_t first, std::int32_t second) override;

 private:
  CRelaySvrNormal service;
};

// What a task reports for an item state.
std::int32_t TaskStatusFromRelayState(std::int32_t state);

// Deletes the side files of savePath that are files; any that cannot go now are scheduled for
// deletion at restart. The target itself is never touched.
void DeleteRelaySideFiles(const std::u16string& savePath);
