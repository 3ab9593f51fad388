// The Relay service: a table of task items and two threads of its own. The command thread is the
// only thread that calls into the library: it loads the library when it starts, then carries out
// one queued command per cycle and polls every running task. The install thread unpacks and
// installs finished downloads registered with an install folder. Callers never wait on the
// library: the slot operations only register items and queue commands.
//
// Locks: itemLock, commandQueueLock and installQueueLock are never held together, and no lock is
// held while the library is called. Only the code -2 notifications are made with itemLock held,
// so a notification function must not call back into the service.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "relay_service/relay_binding.h"
#include "relay_service/relay_command.h"
#include "relay_service/relay_item.h"
#include "relay_service/relay_loader.h"

// Notification codes.
constexpr std::int32_t RELAY_NOTIFY_DROPPED = -2;
constexpr std::int32_t RELAY_NOTIFY_COMPLETE = 1;
constexpr std::int32_t RELAY_NOTIFY_FAILED = 2;
constexpr std::int32_t RELAY_NOTIFY_ERROR = 3;
constexpr std::int32_t RELAY_NOTIFY_PROGRESS = 4;
constexpr std::int32_t RELAY_NOTIFY_STOP_QUEUED = 5;
constexpr std::int32_t RELAY_NOTIFY_INSTALLED = 6;
constexpr std::int32_t RELAY_NOTIFY_INSTALL_FAILED = 7;
constexpr std::int32_t RELAY_NOTIFY_STOPPED = 8;
constexpr std::int32_t RELAY_NOTIFY_REMOVED = 9;
constexpr std::int32_t RELAY_NOTIFY_INSTALLING = 10;

// How long each thread waits on the stop event per cycle.
constexpr DWORD RELAY_CYCLE_MS = 100;
// Shutdown waits at most twice this long for the threads.
constexpr DWORD RELAY_SHUTDOWN_WAIT_MS = 3000;

class CRelaySvrNormal {
 public:
  explicit CRelaySvrNormal(RelayBinder binder = DefaultRelayBinder(),
                           DWORD cycleMs = RELAY_CYCLE_MS,
                           DWORD shutdownWaitMs = RELAY_SHUTDOWN_WAIT_MS);
  // Waits for any thread still running, then releases a library still held: nothing is unloaded
  // or destroyed beneath a running thread.
  virtual ~CRelaySvrNormal();
  CRelaySvrNormal(const CRelaySvrNormal&) = delete;
  CRelaySvrNormal& operator=(const CRelaySvrNormal&) = delete;

  // New task id, or 0 when refused (also after Shutdown). The first accepted call starts both
  // threads.
  virtual std::uint32_t AddItem(const char16_t* link, const char16_t* savePath,
                                RelayItemCallback callback, std::uint32_t userData,
                                const char16_t* installDir);
  virtual bool StopItem(std::uint32_t id);
  virtual bool RemoveItem(std::uint32_t id);
  virtual bool ReservedItemOp(std::uint32_t value);
  virtual bool StartItem(std::uint32_t id);
  // The item stays alive as long as the service, also after it left the table.
  virtual bool FindItem(std::uint32_t id, CRelayItemNormal** item);

  // Makes sure a binding is held; command thread.
  bool LoadRelay();
  // Drops every item, ends both threads (two bounded waits) and returns true. Once only.
  bool Shutdown();
  // PPClose and unload, unless a service thread still runs: then the library stays until the
  // destructor has seen the thread end.
  void Unbind();
  bool HasBinding() const;

  static void OnRelayTaskEvent(std::int32_t eventType, std::uint32_t taskHandle, void* context);

  // Told an item's id, on the command thread, once its end is settled (finished or failed with
  // its last figures and reason in place, a start refused, a stop carried out). Set before the
  // first AddItem.
  void SetTaskEndNotice(std::function<void(std::uint32_t id)> notice);

 private:
  struct ServiceThread {
    std::thread thread;
    bool ended = false;  // guarded by threadEndLock
  };

  bool EnsureThreads();
  void QueueCommand(std::uint32_t code, std::uint32_t id);
  void Notify(CRelayItemNormal& item, std::int32_t code);
  void DropAllItems();

  void CommandThreadProc();
  void InstallThreadProc();
  void MarkThreadEnded(ServiceThread& which);
  void CarryOut(const RelayCommand& command);
  void DoStartTask(std::uint32_t id);
  void DoStopTask(std::uint32_t id);
  void DoRemoveTask(std::uint32_t id);
  void PollProgress();
  void SettleEnd(CRelayItemNormal& item);
  void TellEnd(const CRelayItemNormal& item);
  void DoInstall(std::uint32_t id);
  void HandleTaskEvent(std::int32_t eventType, std::uint32_t taskHandle);
  void ApplyTaskEvent(CRelayItemNormal& item, std::int32_t eventType);
  bool WaitForAnyThread(DWORD timeoutMs);
  bool AnyThreadHeld() const;

  std::atomic<bool> usable{true};
  // Set by Shutdown: the service never starts threads or loads the library again.
  std::atomic<bool> shutDown{false};
  std::unique_ptr<ServiceThread> commandThread;
  std::unique_ptr<platform::CEvent> stopEvent;
  // Set when a start or a task's end should not wait for the command thread's cycle (auto reset).
  std::unique_ptr<platform::CEvent> commandWake;
  std::unique_ptr<ServiceThread> installThread;
  std::map<std::uint32_t, CRelayItemNormal*> items;
  std::mutex itemLock;
  std::unique_ptr<RelayBinding> binding;
  std::atomic<std::uint32_t> lastId{0};
  std::deque<RelayCommand> commandQueue;
  std::deque<RelayCommand> installQueue;
  std::mutex commandQueueLock;
  std::mutex installQueueLock;

  // Every item ever registered, released with the service; guarded by itemLock.
  std::vector<std::unique_ptr<CRelayItemNormal>> ownedItems;
  // Library events that came before their start call returned, by handle; guarded by itemLock.
  std::map<std::uint32_t, std::int32_t> earlyEvents;
  RelayBinder binder;
  std::function<void(std::uint32_t id)> taskEndNotice;
  DWORD cycleMs;
  DWORD shutdownWaitMs;
  // Only for the threads' end, never held with another lock.
  std::mutex threadEndLock;
  std::condition_variable threadEnded;
};
