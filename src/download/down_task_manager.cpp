#include "download/down_task_manager.h"

#include "xlmodule/module_fetch.h"

namespace {
constexpr std::int32_t DEFAULT_SPEED_LIMIT = 0x100000;
}

CDownTaskManager::CDownTaskManager() = default;
CDownTaskManager::~CDownTaskManager() = default;

void CDownTaskManager::Initialize() {}

void CDownTaskManager::Shutdown() { moduleFetch.reset(); }

void CDownTaskManager::StartDownload(const std::u16string&, const std::u16string&,
                                     const std::u16string&) {}
void CDownTaskManager::ResumeDownload(const std::u16string&) {}
void CDownTaskManager::StopDownload(const std::u16string&) {}
void CDownTaskManager::DeleteDownload(const std::u16string&) {}

void CDownTaskManager::SetSpeedLimit(std::int32_t download, std::int32_t upload) {
  downloadLimit = download == 0 ? DEFAULT_SPEED_LIMIT : download;
  uploadLimit = upload == 0 ? DEFAULT_SPEED_LIMIT : upload;
}

void CDownTaskManager::PollTasks() {}
