// A stand-in for the Relay library behind a RelayBinding filled with plain functions: it records
// every call, answers as a test tells it, and lets a test hold the library load.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay_service/relay_binding.h"
#include "relay_service/relay_loader.h"
#include "relay_service/relay_service.h"

constexpr auto TEST_WAIT = std::chrono::seconds(10);
// A short cycle keeps the tests quick; nothing depends on its length.
constexpr DWORD TEST_CYCLE_MS = 2;

class CFakeRelay {
 public:
  CFakeRelay();
  ~CFakeRelay();

  // A binder that hands out this library (or none when missing), after the gate is opened.
  RelayBinder Binder();
  void HoldLoad();
  void ReleaseLoad();
  void SetMissing(bool missing);
  // The record as the service gets it; tests may empty slots before the load.
  RelayBinding& Template() { return bindingTemplate; }

  // Answers.
  bool refuseStart = false;
  bool refuseStop = false;
  bool refuseRemove = false;
  bool refuseClose = false;
  // PPStartTask waits while this is set (bounded).
  bool holdStart = false;
  void ReleaseStart();
  // Reported from inside PPStartTask, before it returns; 0 for none.
  std::int32_t eventDuringStart = 0;
  void SetQueryAnswer(bool result, const RelayTaskInfo& info);
  // PPQueryTask waits while this is set (bounded), after recording "entered-query".
  bool holdQuery = false;
  void ReleaseQuery();
  // What PPGetTaskFailReason answers for every handle.
  std::u16string failReason;

  // Calls as "init2:<params>|<flags>|<name>", "config:...", "start:<link>|<path>|...",
  // "stop:<h>", "remove:<h>", "close:<h>", "reason:<h>", "pclose".
  std::vector<std::string> Calls();
  bool WaitForCall(const std::string& call);
  int CountCalls(const std::string& prefix);
  // Waits until at least n more queries than now have been answered.
  bool WaitForQueries(int more);
  int BinderCalls();
  std::uint32_t LastHandle();
  // Reports an event as the library's thread would.
  void Fire(std::int32_t eventType, std::uint32_t handle);

  static CFakeRelay* current;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::uint32_t nextHandle = 100;
  RelayEventProc callback = nullptr;
  void* context = nullptr;
  bool queryResult = false;
  RelayTaskInfo queryInfo{};
  int queries = 0;
  int binderCalls = 0;
  bool loadHeld = false;
  bool missing = false;

 private:
  RelayBinding bindingTemplate;
};

// Notifications an item's callback received.
class CNotifyLog {
 public:
  RelayItemCallback Callback();
  bool WaitFor(std::uint32_t id, std::int32_t code);
  bool Has(std::uint32_t id, std::int32_t code);
  std::vector<std::int32_t> Codes(std::uint32_t id);

 private:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<std::uint32_t, std::int32_t>> entries;
};

std::string Narrow(const std::u16string& text);

// Bounded wait for an item in the table to reach state.
bool WaitForItemState(CRelaySvrNormal& service, CFakeRelay& fake, std::uint32_t id,
                      std::int32_t state);
