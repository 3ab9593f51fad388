// An in-memory engine and services for the task manager's tests and benchmarks.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "download/down_task_manager.h"
#include "platform/code_page.h"

class CFakeEngine : public CDownloadEngine {
 public:
  std::int32_t Init() override { return initResult; }
  std::int32_t UnInit() override {
    calls.push_back("UnInit");
    return 1;
  }
  std::int32_t StartTask(EngineTaskHandle h) override {
    calls.push_back("Start " + std::to_string(h));
    return 1;
  }
  std::int32_t CreateTask(DownTask& task) override {
    task.handle = nextHandle++;
    created.push_back(task.url);
    calls.push_back("Create " + std::to_string(task.handle));
    return createResult;
  }
  std::int32_t StopTask(EngineTaskHandle h) override {
    calls.push_back("Stop " + std::to_string(h));
    return 1;
  }
  std::int32_t DeleteTask(EngineTaskHandle h, std::int32_t flag) override {
    calls.push_back("Delete " + std::to_string(h) + " " + std::to_string(flag));
    return 1;
  }
  std::int32_t QueryTask(EngineTaskHandle h, DownTaskStatus& s) override {
    auto it = states.find(h);
    if (it == states.end()) return 0;
    s = it->second;
    return 1;
  }
  std::int32_t SetDownloadSpeedLimit(std::int32_t limit) override {
    calls.push_back("Down " + std::to_string(limit));
    return 1;
  }
  std::int32_t SetUploadSpeedLimit(std::int32_t a, std::int32_t b) override {
    calls.push_back("Up " + std::to_string(a) + " " + std::to_string(b));
    return 1;
  }

  void SetState(EngineTaskHandle h, std::int32_t status, std::int64_t total = 0,
                std::int64_t done = 0) {
    DownTaskStatus s;
    s.status = status;
    s.totalSize = total;
    s.totalDownload = done;
    states[h] = s;
  }

  std::int32_t initResult = 1;
  std::int32_t createResult = 1;
  EngineTaskHandle nextHandle = 1;
  std::vector<std::string> calls;
  std::vector<std::u16string> created;
  std::map<EngineTaskHandle, DownTaskStatus> states;
};

class CFakeServices : public IDownloadServices {
 public:
  bool CheckThunderModule() override {
    ++moduleChecks;
    return thunderModuleOk;
  }
  EnginePtr CreateEngine(EngineKind kind) override {
    ++engineCreations[kind];
    CFakeEngine* engine = kind == ENGINE_THUNDER ? &thunder : &p2p;
    // The fakes outlive the manager; the manager's release must not free them.
    return EnginePtr(engine, [](CDownloadEngine*) {});
  }
  void RunModuleFetch(ModuleFetch&) override { ++fetchRuns; }
  void AddThunderFirewallException() override { ++firewallSteps; }
  void PostTaskReport(const DownTaskStatus& status) override {
    reports.push_back(status);
    posts.push_back("report " + platform::WideToUtf8(status.taskId) + " " +
                    std::to_string(status.status));
  }
  void PostTaskFailReason(const std::u16string& taskId, const std::u16string& reason) override {
    posts.push_back("reason " + platform::WideToUtf8(taskId) + ": " + platform::WideToUtf8(reason));
  }
  HWND ProcessWindow() override { return nullptr; }
  void SetWindowTimer(UINT_PTR id, UINT periodMs) override {
    timers.push_back("SetTimer " + std::to_string(id) + " " + std::to_string(periodMs));
  }
  void KillWindowTimer(UINT_PTR id) override {
    timers.push_back("KillTimer " + std::to_string(id));
    if (onKillTimer) onKillTimer();
  }

  bool thunderModuleOk = true;
  int moduleChecks = 0;
  std::map<EngineKind, int> engineCreations;
  int fetchRuns = 0;
  int firewallSteps = 0;
  std::vector<DownTaskStatus> reports;
  // Reports and reasons in the order they were posted: "report <id> <status>", "reason <id>: <text>".
  std::vector<std::string> posts;
  std::vector<std::string> timers;
  std::function<void()> onKillTimer;  // a look at the process while the manager shuts down
  CFakeEngine thunder;
  CFakeEngine p2p;
};
