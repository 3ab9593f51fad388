// The task table, the engines and the speed limits. Everything here runs on the worker's main
// thread (commands arrive from the IPC handler there, polls from the window timer), so it takes
// no lock; debug builds assert the one thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "download/download_services.h"
#include "platform/thread_checker.h"

struct ModuleFetch;

constexpr std::array<EngineKind, 2> kEngineOrder = {ENGINE_THUNDER, ENGINE_P2P};
constexpr std::int32_t DEFAULT_SPEED_LIMIT = 0x100000;
// The process window's poll timer and module-fetch message, which the manager arms and posts.
constexpr UINT_PTR TIMER_POLL_TASKS = 101;
constexpr UINT POLL_PERIOD_MS = 1000;
constexpr UINT WM_FETCH_XLMODULE = WM_USER + 0x1002;
// Posted to the process window when an engine tells that a task's transfer has ended: wParam the
// engine kind, lParam the engine's task handle.
constexpr UINT WM_DOWNTASK_ENDED = WM_USER + 0x1003;

class CDownTaskManager {
 public:
  explicit CDownTaskManager(IDownloadServices& services);
  ~CDownTaskManager();
  CDownTaskManager(const CDownTaskManager&) = delete;
  CDownTaskManager& operator=(const CDownTaskManager&) = delete;

  void Initialize();
  void Shutdown();

  void StartDownload(const std::u16string& taskId, const std::u16string& url,
                     const std::u16string& savePath);
  void ResumeDownload(const std::u16string& taskId);
  void StopDownload(const std::u16string& taskId);
  void DeleteDownload(const std::u16string& taskId);
  void SetSpeedLimit(std::int32_t download, std::int32_t upload);
  void PollTasks();
  // An engine told that one of its tasks has ended: the task is polled at once, so its end is
  // reported without waiting for the next poll. Nothing happens unless the engine now answers an
  // end state (finished, failed, stopped); a finished or failed task then leaves the table, as
  // after the poll.
  void PollEndedTask(EngineKind kind, EngineTaskHandle handle);

  // Whether a kind takes a link; may cut the link to the part the engine needs.
  static bool AcceptsLink(EngineKind kind, std::u16string& link);

  ModuleFetch* GetModuleFetch() { return moduleFetch.get(); }
  const std::map<std::u16string, DownTask>& GetTasks() const { return tasks; }
  std::int32_t GetDownloadLimit() const { return downloadLimit; }
  std::int32_t GetUploadLimit() const { return uploadLimit; }
  bool IsPollTimerArmed() const { return pollTimerArmed; }

 private:
  CDownloadEngine* GetEngine(EngineKind kind);
  CDownloadEngine* GetThunderEngine();
  CDownloadEngine* GetP2PEngine();
  // endsOnly: the task is taken into account only when the engine answers an end state.
  void PollTask(DownTask& task, bool endsOnly = false);
  bool CompleteByRename(DownTask& task, DownTaskStatus& status);
  void StopAllThunderTasks();
  // The reason goes to the debug log and to the client; an empty one is not sent.
  void PostFailReason(const std::u16string& taskId, const std::u16string& reason);

  IDownloadServices& services;
  std::map<std::u16string, DownTask> tasks;  // ordinal order of task ids
  EnginePtr p2pEngine;
  EnginePtr thunderEngine;
  std::unique_ptr<ModuleFetch> moduleFetch;
  std::int32_t downloadLimit = 0;
  std::int32_t uploadLimit = 0;
  // Armed once by the first accepted start; never cleared.
  bool pollTimerArmed = false;
  platform::CThreadChecker threadChecker;
};
