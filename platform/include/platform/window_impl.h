// A window framework in the manner of ATL's CWindowImpl: a C++ object owns one window, its class
// is registered once per process on first creation, and the window procedure reaches the object
// through the window's user data (the "thunk"). T supplies GetWndClassName() and the message
// map; ProcessWindowMessage returns TRUE for handled messages. The object belongs to the thread
// that creates its window.
#pragma once

#include <string>

#include "platform/message_loop.h"
#include "platform/window.h"

namespace platform {

class CMessageMap {
 public:
  // Slot 0 of the frame.
  virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT& result, DWORD mapId) = 0;

 protected:
  ~CMessageMap() = default;
};

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class CWindowImplBase : public CMessageMap {
 public:
  CWindowImplBase() = default;
  CWindowImplBase(const CWindowImplBase&) = delete;
  CWindowImplBase& operator=(const CWindowImplBase&) = delete;
  // Slot 1. The window itself must have been destroyed by its owner before.
  virtual ~CWindowImplBase() { hwnd = nullptr; }
  // Slot 2.
  virtual WNDPROC GetWindowProc() { return &WindowProc; }
  // Slot 3: called after the last message (WM_NCDESTROY) has been handled.
  virtual void OnFinalMessage(HWND) {}

  BOOL DestroyWindow() { return hwnd ? platform::DestroyWindow(hwnd) : FALSE; }
  BOOL IsWindow() const { return hwnd != nullptr && platform::IsWindow(hwnd); }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return platform::PostMessage(hwnd, message, wParam, lParam);
  }
  UINT_PTR SetTimer(UINT_PTR id, UINT periodMs) { return platform::SetTimer(hwnd, id, periodMs); }
  BOOL KillTimer(UINT_PTR id) { return platform::KillTimer(hwnd, id); }

  HWND hwnd = nullptr;

 protected:
  HWND CreateWithClass(std::uint16_t atom, const std::u16string& className, HWND parent,
                       const RECT& rect, const std::u16string& title, DWORD style,
                       DWORD exStyle) {
    if (atom == 0) return nullptr;
    return platform::CreateWindowEx(exStyle, className, title, style, rect.left, rect.top,
                                    rect.right - rect.left, rect.bottom - rect.top, parent, this);
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CWindowImplBase*>(GetWindowUserData(window));
    if (message == WM_NCCREATE) {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      self = static_cast<CWindowImplBase*>(cs->createParams);
      SetWindowUserData(window, self);
      if (self) self->hwnd = window;
    }
    if (self == nullptr) return DefWindowProc(window, message, wParam, lParam);
    LRESULT result = 0;
    BOOL handled = self->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    if (!handled) result = DefWindowProc(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowUserData(window, nullptr);
      self->hwnd = nullptr;
      self->OnFinalMessage(window);
    }
    return result;
  }
};

template <class T>
class CWindowImpl : public CWindowImplBase {
 public:
  HWND Create(HWND parent, const RECT& rect, const std::u16string& title, DWORD style,
              DWORD exStyle = 0) {
    // Registered once per process, on the first creation; the atom is reused after that.
    static const std::uint16_t atom = RegisterClass(T::GetWndClassName(), &WindowProc);
    return CreateWithClass(atom, T::GetWndClassName(), parent, rect, title, style, exStyle);
  }
};

}  // namespace platform
