// The running process's id, and whether a thread of this process still exists. The calling
// thread's id is GetCurrentThreadId() of message_loop.h. Any thread.
#pragma once

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

NUVO_PLATFORM_API DWORD GetCurrentProcessId();

enum class ThreadState {
  ALIVE,    // a thread of this process has that id
  GONE,     // no thread of this process has it: the thread has ended
  UNKNOWN,  // the system could not tell
};

// Whether the thread with that id still runs in this process (opening it for query, on Win32).
NUVO_PLATFORM_API ThreadState QueryThreadState(DWORD threadId);

}  // namespace platform
