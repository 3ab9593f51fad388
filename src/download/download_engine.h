// The one interface behind which both download engines run. Engines are made, used and
// released by the task manager on the worker's main thread; no operation throws.
#pragma once

#include <cstdint>

#include "download/down_task.h"

// Exactly nine slots, in this order. The manager owns each engine by its concrete type, so
// the interface has no virtual destructor of its own.
class CDownloadEngine {
 public:
  // Nonzero when the engine is usable; called once right after creation.
  virtual std::int32_t Init() = 0;
  virtual std::int32_t UnInit() = 0;
  // (Re)starts an existing task.
  virtual std::int32_t StartTask(EngineTaskHandle handle) = 0;
  // Creates and starts a task for task.url and task.savePath; writes task.handle.
  virtual std::int32_t CreateTask(DownTask& task) = 0;
  virtual std::int32_t StopTask(EngineTaskHandle handle) = 0;
  virtual std::int32_t DeleteTask(EngineTaskHandle handle, std::int32_t deleteSideFiles) = 0;
  // Nonzero when status was filled.
  virtual std::int32_t QueryTask(EngineTaskHandle handle, DownTaskStatus& status) = 0;
  virtual std::int32_t SetDownloadSpeedLimit(std::int32_t limit) = 0;
  virtual std::int32_t SetUploadSpeedLimit(std::int32_t first, std::int32_t second) = 0;

 protected:
  ~CDownloadEngine() = default;
};
