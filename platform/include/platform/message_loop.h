// The per-thread message queue: posting, getting, peeking and dispatching messages, quit, and
// waiting for an event or a message.
//
// Every thread has its own queue, made on first use. Messages posted to a window go to the queue
// of the thread that created the window. A thread with nothing to do sleeps in GetMessage or
// MsgWaitForSingleObject until a message is posted, a timer falls due or the event is set: no call
// here polls.
//
// Order of delivery within one queue: posted messages in posting order; then a pending quit;
// then WM_TIMER for timers that are due (low priority, one per timer however late it is).
#pragma once

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

class CEvent;

// Blocks the calling thread until a message is available and removes it. Returns FALSE (0) for
// WM_QUIT (msg->wParam carries the exit code), TRUE otherwise.
NUVO_PLATFORM_API BOOL GetMessage(MSG* msg);

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// Never blocks. TRUE when a message was available; with PM_REMOVE it is taken out of the queue.
// A WM_QUIT is returned like any other message.
NUVO_PLATFORM_API BOOL PeekMessage(MSG* msg, UINT removeFlags);

// Calls the window procedure of msg->hwnd on the calling thread; messages for a window that no
// longer exists are dropped (result 0).
NUVO_PLATFORM_API LRESULT DispatchMessage(const MSG* msg);

// Kept for the shape of the loop; there is no keyboard input to translate.
inline BOOL TranslateMessage(const MSG*) { return FALSE; }

// Any thread. Queues the message for the thread that owns the window. FALSE when the window does
// not exist. The message is queued when the call returns.
NUVO_PLATFORM_API BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Calling thread only: marks its queue so that GetMessage returns WM_QUIT with exitCode once the
// messages posted before it have been handled.
NUVO_PLATFORM_API void PostQuitMessage(int exitCode);

// Waits until the event is set (returns WAIT_OBJECT_0), or a message is in the calling thread's
// queue or one of its timers is due (returns WAIT_OBJECT_0 + 1), or timeoutMs passes (returns
// WAIT_TIMEOUT). An auto-reset event is reset by the wait that sees it. INFINITE waits forever.
NUVO_PLATFORM_API DWORD MsgWaitForSingleObject(CEvent& event, DWORD timeoutMs);

// A number that identifies the calling thread for as long as it lives.
NUVO_PLATFORM_API DWORD GetCurrentThreadId();

}  // namespace platform
