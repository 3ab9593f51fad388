// Windows as objects of the thread that creates them: window classes, creation and destruction,
// window procedures, per-window user data, timers and registered messages.
//
// All calls except PostMessage (message_loop.h), IsWindow, FindWindow and RegisterWindowMessage
// must be made on the thread that owns the window.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

// Passed as lParam with WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
  void* createParams = nullptr;
  HWND parent = nullptr;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
};

// Registers a class once per process. Returns its atom (nonzero), or 0 when a class of that name
// exists already (last error ERROR_ALREADY_EXISTS).
NUVO_PLATFORM_API std::uint16_t RegisterClass(const std::u16string& className, WNDPROC windowProc);

// Creates a window of a registered class on the calling thread. WM_NCCREATE and WM_CREATE are
// sent to its procedure before the call returns; a WM_NCCREATE result of FALSE or a WM_CREATE
// result of -1 fails the creation. Returns nullptr on failure. parent may be HWND_MESSAGE (a
// message-only window, never found by FindWindow) or nullptr (a top-level window).
NUVO_PLATFORM_API
HWND CreateWindowEx(DWORD exStyle, const std::u16string& className, const std::u16string& title,
                    DWORD style, int x, int y, int cx, int cy, HWND parent, void* createParams);

// Sends WM_DESTROY then WM_NCDESTROY, kills the window's timers and frees the handle.
NUVO_PLATFORM_API BOOL DestroyWindow(HWND window);

// Any thread: whether the handle names a live window.
NUVO_PLATFORM_API BOOL IsWindow(HWND window);

// Same thread as the window: calls its procedure directly.
NUVO_PLATFORM_API LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

NUVO_PLATFORM_API
LRESULT CALLBACK DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One pointer-sized value per window, for the window framework's thunk.
NUVO_PLATFORM_API void SetWindowUserData(HWND window, void* data);
NUVO_PLATFORM_API void* GetWindowUserData(HWND window);

// Any thread: the first top-level window of the class (any title). Message-only windows are
// never found.
NUVO_PLATFORM_API HWND FindWindow(const std::u16string& className);

// Any thread: a process-wide id from 0xC000 for the name, the same id for the same name.
NUVO_PLATFORM_API UINT RegisterWindowMessage(const std::u16string& name);

// Owner thread. Starts or restarts timer id of the window; WM_TIMER with wParam = id is generated
// every periodMs while the window lives. Returns id, or 0 when the window does not exist.
NUVO_PLATFORM_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs);
NUVO_PLATFORM_API BOOL KillTimer(HWND window, UINT_PTR id);

}  // namespace platform
