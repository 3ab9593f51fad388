#include "download/down_task_manager.h"

#include <algorithm>

#include "download/module_fetch_record.h"
#include "platform/code_page.h"
#include "platform/debug_output.h"
#include "platform/file_entry.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "xldl/working_file.h"

CDownTaskManager::CDownTaskManager(IDownloadServices& services)
    : services(services), p2pEngine(NoEngine()), thunderEngine(NoEngine()) {}

CDownTaskManager::~CDownTaskManager() = default;

void CDownTaskManager::Initialize() {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  if (!services.CheckThunderModule()) {
    moduleFetch = std::make_unique<ModuleFetch>();
    moduleFetch->window = services.ProcessWindow();
    moduleFetch->message = WM_FETCH_XLMODULE;
    services.RunModuleFetch(*moduleFetch);
  }
  services.AddThunderFirewallException();
}

void CDownTaskManager::Shutdown() {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  moduleFetch.reset();  // closes its event
  services.KillWindowTimer(TIMER_POLL_TASKS);
  StopAllThunderTasks();
  if (thunderEngine) {
    thunderEngine->UnInit();
    thunderEngine.reset();
  }
  if (p2pEngine) {
    p2pEngine->UnInit();
    p2pEngine.reset();
  }
}

CDownloadEngine* CDownTaskManager::GetThunderEngine() {
  if (thunderEngine) return thunderEngine.get();
  // The module is checked on every attempt to create the engine, until one succeeds.
  if (!services.CheckThunderModule()) return nullptr;
  thunderEngine = services.CreateEngine(ENGINE_THUNDER);
  if (!thunderEngine) return nullptr;
  if (thunderEngine->Init() == 0) {
    thunderEngine.reset();
    return nullptr;
  }
  if (downloadLimit != 0) thunderEngine->SetDownloadSpeedLimit(downloadLimit);
  if (uploadLimit != 0) thunderEngine->SetUploadSpeedLimit(uploadLimit, uploadLimit);
  return thunderEngine.get();
}

CDownloadEngine* CDownTaskManager::GetP2PEngine() {
  if (p2pEngine) return p2pEngine.get();
  p2pEngine = services.CreateEngine(ENGINE_P2P);
  if (!p2pEngine) return nullptr;
  if (p2pEngine->Init() == 0) {
    p2pEngine.reset();
    return nullptr;
  }
  return p2pEngine.get();
}

CDownloadEngine* CDownTaskManager::GetEngine(EngineKind kind) {
  switch (kind) {
    case ENGINE_THUNDER: return GetThunderEngine();
    case ENGINE_P2P: return GetP2PEngine();
    default: return nullptr;
  }
}

namespace {
// Why a start found no engine, for the kinds that took the link but could not be had.
std::u16string NoEngineReason(bool thunder, bool p2p) {
  if (thunder && p2p) {
    return u"no engine could start the link (Thunder and peer-to-peer engines not available)";
  }
  if (thunder) return u"no engine could start the link (Thunder engine not available)";
  if (p2p) return u"no engine could start the link (peer-to-peer engine not available)";
  return u"no download engine takes this link";
}

// Where the first web address in a link begins. Only the earliest counts: an address that a
// web link carries in its query ("?mirror=http://...") is data of that link, not the link.
std::size_t FirstWebAddress(const std::u16string& link) {
  return std::min(link.find(u"http://"), link.find(u"https://"));
}
}  // namespace

bool CDownTaskManager::AcceptsLink(EngineKind kind, std::u16string& link) {
  if (kind == ENGINE_THUNDER) {
    const std::size_t at = FirstWebAddress(link);
    if (at != std::u16string::npos) {
      link.erase(0, at);
      return true;
    }
    return link.find(u"thunder://") != std::u16string::npos;
  }
  if (kind == ENGINE_P2P) {
    return link.find(u"relay://") != std::u16string::npos ||
           link.find(u"http://") != std::u16string::npos ||
           link.find(u"https://") != std::u16string::npos;
  }
  return false;
}

void CDownTaskManager::StartDownload(const std::u16string& taskId, const std::u16string& url,
                                     const std::u16string& savePath) {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  if (auto it = tasks.find(taskId); it != tasks.end()) {
    if (CDownloadEngine* engine = GetEngine(it->second.engineKind)) {
      engine->StartTask(it->second.handle);
    }
    return;
  }
  CDownloadEngine* engine = nullptr;
  EngineKind chosen = ENGINE_P2P;
  std::u16string link;
  bool unavailable[2] = {false, false};  // by kind: took the link, could not be had
  for (EngineKind kind : kEngineOrder) {
    link = url;
    if (!AcceptsLink(kind, link)) continue;
    if ((engine = GetEngine(kind)) != nullptr) {
      chosen = kind;
      break;
    }
    unavailable[kind] = true;
  }
  if (engine == nullptr) {
    // No task and no report; the reason alone tells the client why nothing follows.
    PostFailReason(taskId, NoEngineReason(unavailable[ENGINE_THUNDER], unavailable[ENGINE_P2P]));
    return;
  }
  if (!pollTimerArmed) {
    services.SetWindowTimer(TIMER_POLL_TASKS, POLL_PERIOD_MS);
    pollTimerArmed = true;
  }
  DownTask task;
  task.engineKind = chosen;
  task.taskId = taskId;
  task.url = link;
  task.savePath = savePath;
  auto [it, added] = tasks.emplace(taskId, std::move(task));
  // The task stays in the table either way; the client hears why no report may come.
  if (engine->CreateTask(it->second) == 0) {
    PostFailReason(taskId, chosen == ENGINE_THUNDER
                               ? u"the Thunder engine could not start the task"
                               : u"the peer-to-peer engine could not start the task");
  }
}

void CDownTaskManager::ResumeDownload(const std::u16string& taskId) {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  auto it = tasks.find(taskId);
  if (it == tasks.end()) return;
  if (CDownloadEngine* engine = GetEngine(it->second.engineKind)) {
    engine->StartTask(it->second.handle);
  }
}

void CDownTaskManager::StopDownload(const std::u16string& taskId) {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  auto it = tasks.find(taskId);
  if (it == tasks.end()) return;
  if (CDownloadEngine* engine = GetEngine(it->second.engineKind)) {
    engine->StopTask(it->second.handle);
  }
  PollTask(it->second);
}

void CDownTaskManager::DeleteDownload(const std::u16string& taskId) {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  auto it = tasks.find(taskId);
  if (it == tasks.end()) return;
  if (CDownloadEngine* engine = GetEngine(it->second.engineKind)) {
    engine->DeleteTask(it->second.handle, 1);
  }
  tasks.erase(it);
}

void CDownTaskManager::SetSpeedLimit(std::int32_t download, std::int32_t upload) {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  downloadLimit = download == 0 ? DEFAULT_SPEED_LIMIT : download;
  if (thunderEngine) thunderEngine->SetDownloadSpeedLimit(downloadLimit);
  uploadLimit = upload == 0 ? DEFAULT_SPEED_LIMIT : upload;
  if (thunderEngine) thunderEngine->SetUploadSpeedLimit(uploadLimit, uploadLimit);
}

void CDownTaskManager::PollTasks() {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  for (auto it = tasks.begin(); it != tasks.end();) {
    PollTask(it->second);
    const std::int32_t status = it->second.status;
    if (status == TS_FINISHED || status == TS_FAILED) {
      it = tasks.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {
// A regular file of the download's size that the user owns; a folder, a link or another user's
// file at the save path is never taken for the download.
bool IsDownloadedFile(const std::u16string& path, std::int64_t size) {
  platform::FileEntryInfo info;
  return platform::GetFileEntryInfo(path, info) && info.isRegularFile && info.ownedByCaller &&
         info.size == size;
}

std::u16string SystemText(DWORD code) {
  std::u16string text = platform::FormatSystemMessage(code);
  if (!text.empty() && text[0] >= u'A' && text[0] <= u'Z') text[0] += u'a' - u'A';
  return text.empty() ? u"error " + platform::Utf8ToWide(std::to_string(code)) : text;
}
}  // namespace

bool CDownTaskManager::CompleteByRename(DownTask& task, DownTaskStatus& status) {
  if (task.engineKind != ENGINE_THUNDER || status.totalSize == 0 ||
      status.totalSize != status.totalDownload) {
    return false;
  }
  if (CDownloadEngine* engine = GetEngine(task.engineKind)) engine->StopTask(task.handle);
  // The engine's own reason, when it gave one, says more than what the worker sees afterwards.
  auto fail = [&status](std::u16string reason) {
    if (status.failReason.empty()) status.failReason = std::move(reason);
    return false;
  };
  const std::u16string workingPath =
      task.savePath +
      std::u16string(XLDL_WORKING_FILE_SUFFIX.begin(), XLDL_WORKING_FILE_SUFFIX.end());
  if (platform::PathFileExists(workingPath)) {
    // The move never replaces what is at the save path; on failure the bytes stay in the
    // working file for the user to recover.
    if (!IsDownloadedFile(workingPath, status.totalSize)) {
      return fail(u"the working file " + workingPath + u" is not the whole download");
    }
    if (!platform::MoveFile(workingPath, task.savePath)) {
      return fail(u"cannot move " + workingPath + u" to " + task.savePath + u" (" +
                  SystemText(platform::GetLastError()) + u")");
    }
  } else if (!IsDownloadedFile(task.savePath, status.totalSize)) {
    // Without a working file the engine may have moved the file itself, but only a file that
    // can be the download counts.
    return fail(u"the downloaded file is missing: " + workingPath);
  }
  status.status = TS_FINISHED;
  task.status = TS_FINISHED;
  return true;
}

void CDownTaskManager::PollEndedTask(EngineKind kind, EngineTaskHandle handle) {
  NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
  if (handle == 0) return;
  for (auto it = tasks.begin(); it != tasks.end(); ++it) {
    if (it->second.engineKind != kind || it->second.handle != handle) continue;
    PollTask(it->second, true);
    // As the poll does: a task that has had its one end report is gone, so that a start under
    // the same id at once makes a new task rather than restart the ended one without a report.
    if (it->second.status == TS_FINISHED || it->second.status == TS_FAILED) tasks.erase(it);
    return;
  }
}

namespace {
bool IsEndState(std::int32_t status) {
  return status == TS_FAILED || status == TS_FINISHED || status == TS_STOPPED;
}
}  // namespace

void CDownTaskManager::PollTask(DownTask& task, bool endsOnly) {
  CDownloadEngine* engine = GetEngine(task.engineKind);
  if (engine == nullptr) return;
  DownTaskStatus status;
  if (engine->QueryTask(task.handle, status) == 0) return;
  if (endsOnly && !IsEndState(status.status)) return;
  status.taskId = task.taskId;
  status.url = task.url;
  status.savePath = task.savePath;
  task.fileName = status.fileName;
  if (status.status != task.status) task.reported = 0;
  task.status = status.status;

  bool post = false;
  switch (status.status) {
    case TS_FAILED:
      CompleteByRename(task, status);
      post = !task.reported;
      break;
    case TS_FINISHED:
    case TS_STOPPED:
      post = !task.reported;
      break;
    case TS_DOWNLOADING:
      post = true;
      break;
    default:
      break;
  }
  if (post) {
    if (status.status == TS_FAILED) PostFailReason(task.taskId, status.failReason);
    services.PostTaskReport(status);
    task.reported = 1;
  }
}

void CDownTaskManager::PostFailReason(const std::u16string& taskId,
                                      const std::u16string& reason) {
  if (reason.empty()) return;
  platform::OutputDebugString(u"task " + taskId + u" failed: " + reason + u"\n");
  services.PostTaskFailReason(taskId, reason);
}

void CDownTaskManager::StopAllThunderTasks() {
  if (!thunderEngine) return;
  for (auto& [id, task] : tasks) {
    if (task.engineKind == ENGINE_THUNDER) thunderEngine->StopTask(task.handle);
  }
}
