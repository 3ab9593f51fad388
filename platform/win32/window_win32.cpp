// Windows' own windows and timers. The seam's window procedures take the seam's CREATESTRUCT,
// so every class is registered with one trampoline that translates WM_NCCREATE and WM_CREATE
// and then calls the class's seam procedure, kept in the window's extra bytes.
#include <map>
#include <mutex>

#include "platform/last_error.h"
#include "platform/win32/window_thread_win32.h"
#include "platform/window.h"

namespace platform {
namespace {

constexpr int PROC_SLOT = 0;  // window extra bytes: the seam procedure

// Seam procedures by class atom, for a window's first message.
struct ClassTable {
  std::mutex mutex;
  std::map<ATOM, WNDPROC> procs;
};

ClassTable& Classes() {
  static ClassTable* table = new ClassTable;  // never destroyed: windows may outlive statics
  return *table;
}

// The creation message being translated on this thread, so that DefWindowProc can hand the
// system its own record back (nested creations chain).
struct Translation {
  const CREATESTRUCT* seam;
  LPARAM native;
  const Translation* outer;
};
thread_local const Translation* currentTranslation = nullptr;

HINSTANCE ThisModule() {
  static HINSTANCE module = [] {
    HMODULE handle = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &handle);
    return handle;
  }();
  return module;
}

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

WNDPROC SeamProcOf(HWND window) {
  auto proc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, PROC_SLOT));
  if (proc != nullptr) return proc;
  const auto atom = static_cast<ATOM>(::GetClassWord(window, GCW_ATOM));
  ClassTable& table = Classes();
  {
    std::lock_guard lock(table.mutex);
    auto found = table.procs.find(atom);
    if (found == table.procs.end()) return nullptr;
    proc = found->second;
  }
  ::SetWindowLongPtrW(window, PROC_SLOT, reinterpret_cast<LONG_PTR>(proc));
  return proc;
}

LRESULT CALLBACK Trampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = SeamProcOf(window);
  if (proc == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message != WM_NCCREATE && message != WM_CREATE) {
    return proc(window, message, wParam, lParam);
  }
  const auto* native = reinterpret_cast<const CREATESTRUCTW*>(lParam);
  const CREATESTRUCT seam{native->lpCreateParams, native->hwndParent, native->x, native->y,
                          native->cx, native->cy, static_cast<DWORD>(native->style),
                          native->dwExStyle};
  const Translation translation{&seam, lParam, currentTranslation};
  currentTranslation = &translation;
  const LRESULT result = proc(window, message, wParam, reinterpret_cast<LPARAM>(&seam));
  currentTranslation = translation.outer;
  return result;
}

// The system's record for a seam creation record, else lParam as it came.
LPARAM NativeCreationRecord(UINT message, LPARAM lParam) {
  if (message != WM_NCCREATE && message != WM_CREATE) return lParam;
  for (const Translation* t = currentTranslation; t != nullptr; t = t->outer) {
    if (reinterpret_cast<LPARAM>(t->seam) == lParam) return t->native;
  }
  return lParam;
}

bool RefuseForeign(HWND window) {
  if (win32::IsOwnedByCallingThread(window)) return false;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return true;
}

}  // namespace

std::uint16_t RegisterClass(const std::u16string& className, WNDPROC windowProc) {
  if (windowProc == nullptr || className.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  // The window framework's defaults.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &Trampoline;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = ThisModule();
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = Wide(className);
  const ATOM atom = ::RegisterClassExW(&wc);
  if (atom == 0) {
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
    return 0;
  }
  table.procs[atom] = windowProc;
  return atom;
}

HWND CreateWindowEx(DWORD exStyle, const std::u16string& className, const std::u16string& title,
                    DWORD style, int x, int y, int cx, int cy, HWND parent, void* createParams) {
  return ::CreateWindowExW(exStyle, Wide(className), Wide(title), style, x, y, cx, cy, parent,
                           nullptr, ThisModule(), createParams);
}

BOOL DestroyWindow(HWND window) {
  if (RefuseForeign(window)) return FALSE;
  return ::DestroyWindow(window);
}

BOOL IsWindow(HWND window) { return window != nullptr && ::IsWindow(window) ? TRUE : FALSE; }

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The system would block until the owner thread handled it; the seam calls on the owner only.
  if (RefuseForeign(window)) return 0;
  return ::SendMessageW(window, message, wParam, lParam);
}

LRESULT CALLBACK DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(window, message, wParam, NativeCreationRecord(message, lParam));
}

void SetWindowUserData(HWND window, void* data) {
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void* GetWindowUserData(HWND window) {
  return reinterpret_cast<void*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

HWND FindWindow(const std::u16string& className) {
  // Wine's FindWindowW also finds message-only windows; naming the desktop as the parent
  // searches the top-level windows alone, on Windows and on Wine.
  return ::FindWindowExW(::GetDesktopWindow(), nullptr, Wide(className), nullptr);
}

UINT RegisterWindowMessage(const std::u16string& name) {
  if (name.empty()) return 0;
  return ::RegisterWindowMessageW(Wide(name));
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs) {
  if (RefuseForeign(window)) return 0;
  // With a window the system promises only a nonzero result; the seam's is the id.
  return ::SetTimer(window, id, periodMs, nullptr) != 0 ? id : 0;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (RefuseForeign(window)) return FALSE;
  return ::KillTimer(window, id);
}

}  // namespace platform
