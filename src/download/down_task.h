// One task of the task table.
#pragma once

#include <cstdint>
#include <string>

using EngineKind = std::int32_t;
constexpr EngineKind ENGINE_P2P = 0;
constexpr EngineKind ENGINE_THUNDER = 1;

// Engine task handle; 0 means no task.
using EngineTaskHandle = std::uint32_t;

enum TaskStatus : std::int32_t {
  TS_NONE = 0,
  TS_WAITING = 1,
  TS_FAILED = 2,
  TS_DOWNLOADING = 3,
  TS_FINISHED = 4,
  TS_STOPPED = 5,
};

struct DownTask {
  EngineKind engineKind = ENGINE_P2P;
  EngineTaskHandle handle = 0;
  std::u16string taskId;
  std::u16string url;
  std::u16string savePath;
  std::u16string fileName;
  std::int32_t status = TS_NONE;
  std::int32_t reported = 0;
};

// What QueryTask fills; the caller empties it before every query.
struct DownTaskStatus {
  std::u16string taskId;
  std::u16string url;
  std::u16string savePath;
  std::u16string fileName;
  std::int32_t status = TS_NONE;
  std::int64_t totalSize = 0;
  std::int64_t totalDownload = 0;
  double percent = 0.0;
  std::int64_t speed = 0;
  std::int64_t speedP2s = 0;
  std::u16string failReason;  // why the task failed; empty when the engine cannot say
};
