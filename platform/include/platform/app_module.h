// The window-module frame (as WTL's CAppModule): records the main thread and keeps the registry
// of message loops per thread under its own lock. One per process.
#pragma once

#include <map>
#include <mutex>

#include "platform/export.h"

#include "platform/message_loop_frame.h"

namespace platform {

class NUVO_PLATFORM_API CAppModule {
 public:
  void Init();
  void Term();
  BOOL AddMessageLoop(CMessageLoop* loop);
  BOOL RemoveMessageLoop();
  CMessageLoop* GetMessageLoop(DWORD threadId) const;
  DWORD MainThreadId() const { return mainThreadId; }

 private:
  mutable std::mutex mutex;
  std::map<DWORD, CMessageLoop*> loops;  // not owned
  DWORD mainThreadId = 0;
};

}  // namespace platform
