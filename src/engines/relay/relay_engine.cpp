#include "engines/relay/relay_engine.h"

#include <utility>

#include "platform/file_system.h"

CRelayEngine::CRelayEngine(RelayBinder binder, TaskEndNotice endNotice)
    : service(std::move(binder)) {
  if (endNotice) service.SetTaskEndNotice(std::move(endNotice));
}

std::int32_t CRelayEngine::Init() { return 1; }

std::int32_t CRelayEngine::UnInit() {
  service.Shutdown();
  service.Unbind();
  return 1;
}

std::int32_t CRelayEngine::StartTask(EngineTaskHandle handle) {
  return service.StartItem(handle) ? 1 : 0;
}

std::int32_t CRelayEngine::CreateTask(DownTask& task) {
  const std::uint32_t id =
      service.AddItem(task.url.c_str(), task.savePath.c_str(), RelayItemCallback{}, 0, u"");
  if (id == 0) return 0;
  task.handle = id;
  return 1;
}

std::int32_t CRelayEngine::StopTask(EngineTaskHandle handle) {
  return service.StopItem(handle) ? 1 : 0;
}

std::int32_t CRelayEngine::DeleteTask(EngineTaskHandle handle, std::int32_t deleteSideFiles) {
  std::u16string savePath;
  CRelayItemNormal* item = nullptr;
  if (deleteSideFiles != 0 && service.FindItem(handle, &item)) savePath = item->GetSavePath();
  const bool removed = service.RemoveItem(handle);
  if (!savePath.empty()) DeleteRelaySideFiles(savePath);
  return removed ? 1 : 0;
}

std::int32_t CRelayEngine::QueryTask(EngineTaskHandle handle, DownTaskStatus& status) {
  CRelayItemNormal* item = nullptr;
  if (!service.FindItem(handle, &item)) return 0;
  const std::int32_t state = item->GetState();
  // The figures and reason of an end come with the command thread's next query; until then the
  // poll skips the task rather than report an end without them.
  if ((state == RIS_FINISHED || state == RIS_FAILED) && item->EndFiguresPending()) return 0;
  status.status = TaskStatusFromRelayState(state);
  // A start the library refused never runs: the task ends here as failed.
  if (item->StartRefused() && (status.status == TS_WAITING || status.status == TS_STOPPED)) {
    status.status = TS_FAILED;
  }
  if (status.status == TS_FAILED) status.failReason = item->GetFailReason();
  status.speed = static_cast<std::int64_t>(static_cast<std::uint64_t>(item->GetSpeed()));
  status.percent = item->GetPercent();
  status.totalSize = item->GetTotalSize();
  status.totalDownload = item->GetReceived();
  // The library's completion event can come between two progress queries; a finished task is
  // reported complete, not with the figures of the query before.
  if (status.status == TS_FINISHED) {
    if (status.totalSize > 0) status.totalDownload = status.totalSize;
    status.percent = 100.0;
  }
  return 1;
}

std::int32_t CRelayEngine::SetDownloadSpeedLimit(std::int32_t) { return 0; }

std::int32_t CRelayEngine::SetUploadSpeedLimit(std::int32_t, std::int32_t) { return 0; }

std::int32_t TaskStatusFromRelayState(std::int32_t state) {
  switch (state) {
    case RIS_QUEUED:
      return TS_WAITING;
    case RIS_RUNNING:
      return TS_DOWNLOADING;
    case RIS_FINISHED:
      return TS_FINISHED;
    case RIS_FAILED:
      return TS_FAILED;
    case RIS_STOPPED:
    case RIS_REMOVED:
      return TS_STOPPED;
    default:
      return TS_NONE;
  }
}

void DeleteRelaySideFiles(const std::u16string& savePath) {
  for (std::u16string_view suffix : RELAY_SIDE_FILE_SUFFIXES) {
    const std::u16string side = savePath + std::u16string(suffix);
    // A link is removed as the entry it is, never followed to what it names.
    if (!platform::IsSymbolicLink(side)) {
      if (!platform::PathFileExists(side) || platform::IsDirectory(side)) continue;
      platform::SetReadOnly(side, false);
    }
    if (!platform::DeleteFile(side)) platform::DeleteFileAtRestart(side);
  }
}
