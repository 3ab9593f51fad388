// What the task manager needs from the rest of the worker: the module check and the engines,
// the module fetch and the firewall step, the report channel and the process window. The
// process object supplies the real ones; tests supply their own.
#pragma once

#include <memory>
#include <string>

#include "download/download_engine.h"
#include "platform/types.h"

struct ModuleFetch;

// An engine owned by its concrete type's deleter (the interface has no virtual destructor).
using EnginePtr = std::unique_ptr<CDownloadEngine, void (*)(CDownloadEngine*)>;

template <class T>
EnginePtr MakeEngine(std::unique_ptr<T> engine) {
  return EnginePtr(engine.release(), [](CDownloadEngine* e) { delete static_cast<T*>(e); });
}

inline EnginePtr NoEngine() { return EnginePtr(nullptr, [](CDownloadEngine*) {}); }

class IDownloadServices {
 public:
  // The Thunder module check on the client's version folder.
  virtual bool CheckThunderModule() = 0;
  // A new, not yet initialised engine of a kind (nullptr for an unknown kind).
  virtual EnginePtr CreateEngine(EngineKind kind) = 0;
  // Provisions the Thunder module and waits for it (pumping the thread's messages).
  virtual void RunModuleFetch(ModuleFetch& fetch) = 0;
  virtual void AddThunderFirewallException() = 0;
  virtual void PostTaskReport(const DownTaskStatus& status) = 0;
  // Tells the client why a task failed, ahead of the task's failed report (the worker's
  // services send it only to a client that asked for reasons).
  virtual void PostTaskFailReason(const std::u16string& taskId, const std::u16string& reason) = 0;
  // The window that carries the poll timer and receives the module-fetch message.
  virtual HWND ProcessWindow() = 0;
  // Arms and stops a periodic timer of that window (no callback: WM_TIMER reaches the window).
  virtual void SetWindowTimer(UINT_PTR id, UINT periodMs) = 0;
  virtual void KillWindowTimer(UINT_PTR id) = 0;

 protected:
  ~IDownloadServices() = default;
};
