#include "platform/thread_identity.h"

#include "platform/win32/kernel_handle_win32.h"

namespace platform {

DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }

ThreadState QueryThreadState(DWORD threadId) {
  win32::CKernelHandle thread(
      ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, threadId));
  if (!thread.IsOpen()) {
    return ::GetLastError() == ERROR_INVALID_PARAMETER ? ThreadState::GONE : ThreadState::UNKNOWN;
  }
  // An id names a thread of any process; one of another process is none of ours.
  if (::GetProcessIdOfThread(thread.Get()) != ::GetCurrentProcessId()) return ThreadState::GONE;
  // A thread that has ended lives on as an object while someone holds a handle to it.
  switch (::WaitForSingleObject(thread.Get(), 0)) {
    case WAIT_TIMEOUT:
      return ThreadState::ALIVE;
    case WAIT_OBJECT_0:
      return ThreadState::GONE;
    default:
      return ThreadState::UNKNOWN;
  }
}

}  // namespace platform
