// The thread's own Windows message queue: timers, quit and the order of delivery are the
// system's.
#include "platform/message_loop.h"

#include "platform/last_error.h"
#include "platform/win32/event_state_win32.h"
#include "platform/win32/window_thread_win32.h"

namespace platform {
namespace {

void FromNative(const ::MSG& native, MSG* msg) {
  msg->hwnd = native.hwnd;
  msg->message = native.message;
  msg->wParam = native.wParam;
  msg->lParam = native.lParam;
}

}  // namespace

BOOL GetMessage(MSG* msg) {
  ::MSG native{};
  const BOOL got = ::GetMessageW(&native, nullptr, 0, 0);
  if (got != -1) FromNative(native, msg);
  return got;
}

BOOL PeekMessage(MSG* msg, UINT removeFlags) {
  ::MSG native{};
  // The seam's flags have the system's values.
  const UINT flags = (removeFlags & PM_REMOVE) != 0 ? PM_REMOVE : PM_NOREMOVE;
  if (!::PeekMessageW(&native, nullptr, 0, 0, flags)) return FALSE;
  FromNative(native, msg);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  // A thread message has no procedure, and another thread's window is not ours to run.
  if (msg == nullptr || !win32::IsOwnedByCallingThread(msg->hwnd)) return 0;
  ::MSG native{};
  native.hwnd = msg->hwnd;
  native.message = msg->message;
  native.wParam = msg->wParam;
  // The system would call a WM_TIMER's lParam as a timer procedure; the seam's timers have none.
  native.lParam = msg->message == WM_TIMER ? 0 : msg->lParam;
  return ::DispatchMessageW(&native);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The system would take a null handle for the calling thread and 0xFFFF for every top-level
  // window; the seam posts to one live window only.
  if (window == nullptr || !::IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return ::PostMessageW(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

DWORD MsgWaitForSingleObject(CEvent& event, DWORD timeoutMs) {
  HANDLE handle = event.GetState().event.Get();
  // MWMO_INPUTAVAILABLE: a message already in the queue counts, not only one that is new since
  // the last look at the queue.
  const DWORD result = ::MsgWaitForMultipleObjectsEx(1, &handle, timeoutMs, QS_ALLINPUT,
                                                     MWMO_INPUTAVAILABLE);
  switch (result) {
    case WAIT_OBJECT_0:
    case WAIT_OBJECT_0 + 1:
    case WAIT_TIMEOUT:
      return result;
    default:
      return WAIT_FAILED;
  }
}

DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }

}  // namespace platform
