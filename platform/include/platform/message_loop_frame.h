// The window framework's message loop (as WTL's CMessageLoop) and message filter. A loop and
// its filters belong to the thread that runs it.
#pragma once

#include <vector>

#include "platform/message_loop.h"
#include "platform/thread_checker.h"

namespace platform {

class CMessageFilter {
 public:
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;

 protected:
  ~CMessageFilter() = default;
};

class CMessageLoop {
 public:
  void AddMessageFilter(CMessageFilter* filter) {
    NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
    filters.push_back(filter);
  }

  // Runs until WM_QUIT; returns its exit code. A failed GetMessage is ignored.
  int Run() {
    NUVO_ASSERT_CALLED_ON_VALID_THREAD(threadChecker);
    MSG msg;
    for (;;) {
      BOOL got = GetMessage(&msg);
      if (got == -1) continue;
      if (!got) break;
      if (!PreTranslate(&msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
    return static_cast<int>(static_cast<std::intptr_t>(msg.wParam));
  }

 private:
  BOOL PreTranslate(MSG* msg) {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
      if ((*it)->PreTranslateMessage(msg)) return TRUE;
    }
    return FALSE;
  }

  std::vector<CMessageFilter*> filters;  // not owned
  CThreadChecker threadChecker;
};

}  // namespace platform
