// The task table, the engines and the speed limits; all of it runs on the worker's main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct ModuleFetch;

class CDownTaskManager {
 public:
  CDownTaskManager();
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

  // The provisioning run of the Thunder module, or nullptr when none was needed.
  ModuleFetch* GetModuleFetch() { return moduleFetch.get(); }
  std::int32_t GetDownloadLimit() const { return downloadLimit; }
  std::int32_t GetUploadLimit() const { return uploadLimit; }

 private:
  std::unique_ptr<ModuleFetch> moduleFetch;
  std::int32_t downloadLimit = 0;
  std::int32_t uploadLimit = 0;
};
