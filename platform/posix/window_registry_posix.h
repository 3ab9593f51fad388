// The process-wide table of windows, shared by the window and message-loop backends.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/posix/thread_queue_posix.h"
#include "platform/window.h"

namespace platform::posix {

struct WindowRecord {
  HWND handle = nullptr;
  std::u16string className;
  WNDPROC proc = nullptr;
  bool topLevel = false;
  std::atomic<void*> userData{nullptr};
  std::atomic<bool> alive{true};
  std::weak_ptr<CThreadQueue> owner;
  DWORD ownerThread = 0;
};

std::shared_ptr<WindowRecord> FindWindowRecord(HWND window);

}  // namespace platform::posix
