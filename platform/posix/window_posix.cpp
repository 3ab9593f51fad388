/*
 * Keeps the windows of this process in one table and calls their procedures directly.
 * RegisterClass must store a class before CreateWindowEx can find its procedure. A new window
 * belongs to the thread that creates it, and sending, destroying and timers fail from other
 * threads, while lookups and user data work from any. One mutex guards the table, and it is
 * released before a window procedure runs, because the procedure may come back into these
 * functions.
 */
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/message_loop.h"
#include "platform/posix/window_registry_posix.h"
#include "platform/window.h"

namespace platform {
namespace {

struct WindowClass {
  std::uint16_t atom;
  WNDPROC proc;
};

struct Registry {
  std::mutex mutex;
  std::map<std::u16string, WindowClass> classes;
  std::unordered_map<std::uintptr_t, std::shared_ptr<posix::WindowRecord>> windows;
  std::map<std::u16string, UINT> registeredMessages;
  // Counts up and hands out no number twice, so a stale handle does not match a later window.
  // Starting above zero keeps a null HWND from naming one.
  std::uintptr_t nextHandle = 0x10;
  std::uint16_t nextAtom = 0xC000;
  UINT nextRegisteredMessage = 0xC000;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;  // never destroyed: windows may outlive statics
  return *registry;
}

std::uintptr_t Key(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

void Unlist(HWND window) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.windows.erase(Key(window));
}

// Admits only the thread that created the window. The returned shared pointer keeps the record
// valid while its procedure runs, even if that procedure destroys the window and the table drops
// its entry.
std::shared_ptr<posix::WindowRecord> OwnedRecord(HWND window) {
  auto record = posix::FindWindowRecord(window);
  if (!record || record->ownerThread != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return record;
}

}  // namespace

namespace posix {
std::shared_ptr<WindowRecord> FindWindowRecord(HWND window) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(Key(window));
  // A record can still be listed just after it is marked dead, until Unlist takes the lock, so the
  // flag is checked as well.
  if (it == r.windows.end() || !it->second->alive) return nullptr;
  return it->second;
}
}  // namespace posix

std::uint16_t RegisterClass(const std::u16string& className, WNDPROC windowProc) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  // A null procedure is reported as ERROR_INVALID_PARAMETER even if the name is taken too. Zero
  // means failure, and the first class gets 0xC000.
  if (r.classes.count(className) != 0 || windowProc == nullptr) {
    SetLastError(windowProc ? ERROR_ALREADY_EXISTS : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::uint16_t atom = r.nextAtom++;
  r.classes.emplace(className, WindowClass{atom, windowProc});
  return atom;
}

HWND CreateWindowEx(DWORD exStyle, const std::u16string& className, const std::u16string&,
                    DWORD style, int x, int y, int cx, int cy, HWND parent, void* createParams) {
  auto record = std::make_shared<posix::WindowRecord>();
  {
    // The lock covers this block only. The mutex is not recursive, so holding it through
    // WM_NCCREATE would deadlock as soon as the handler looked up its own window.
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    auto cls = r.classes.find(className);
    if (cls == r.classes.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    record->handle = reinterpret_cast<HWND>(r.nextHandle++);
    record->className = className;
    record->proc = cls->second.proc;
    record->topLevel = parent == nullptr;
    record->owner = posix::CurrentThreadQueue();
    record->ownerThread = GetCurrentThreadId();
    // Listed before the first message, so that handlers can already use the handle.
    r.windows.emplace(Key(record->handle), record);
  }
  HWND hwnd = record->handle;
  CREATESTRUCT cs{createParams, parent, x, y, cx, cy, style, exStyle};
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  // A refusal here drops the window without WM_DESTROY or WM_NCDESTROY, whereas -1 from WM_CREATE
  // goes through DestroyWindow and sends both.
  if (record->proc(hwnd, WM_NCCREATE, 0, lp) == FALSE) {
    record->alive = false;
    Unlist(hwnd);
    return nullptr;
  }
  if (record->proc(hwnd, WM_CREATE, 0, lp) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

BOOL DestroyWindow(HWND window) {
  auto record = OwnedRecord(window);
  if (!record) return FALSE;
  record->proc(window, WM_DESTROY, 0, 0);
  // Comes after WM_DESTROY, so a timer that handler starts is removed too. The window stays alive
  // until WM_NCDESTROY returns, which lets both handlers still use it.
  if (auto queue = record->owner.lock()) queue->KillTimers(window);
  record->proc(window, WM_NCDESTROY, 0, 0);
  record->alive = false;
  Unlist(window);
  return TRUE;
}

BOOL IsWindow(HWND window) { return posix::FindWindowRecord(window) ? TRUE : FALSE; }

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto record = OwnedRecord(window);
  if (!record) return 0;
  return record->proc(window, message, wParam, lParam);
}

LRESULT CALLBACK DefWindowProc(HWND, UINT message, WPARAM, LPARAM) {
  // As the system's default: creation goes ahead, everything else is simply handled.
  return message == WM_NCCREATE ? TRUE : 0;
}

// Does nothing for an unknown window. The field is atomic because callers on other threads are
// accepted.
void SetWindowUserData(HWND window, void* data) {
  if (auto record = posix::FindWindowRecord(window)) record->userData = data;
}

void* GetWindowUserData(HWND window) {
  auto record = posix::FindWindowRecord(window);
  return record ? record->userData.load() : nullptr;
}

HWND FindWindow(const std::u16string& className) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  HWND found = nullptr;
  for (auto& [key, record] : r.windows) {
    if (!record->topLevel || !record->alive || record->className != className) continue;
    if (record->owner.expired()) continue;
    // The oldest window wins, as the system's z-order would give for windows never re-ordered.
    if (found == nullptr || Key(record->handle) < Key(found)) found = record->handle;
  }
  return found;
}

UINT RegisterWindowMessage(const std::u16string& name) {
  if (name.empty()) return 0;
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  // An existing name leaves the table unchanged and yields its old number, so the counter moves
  // only for new names: the first gets 0xC000, the second 0xC001, and asking for the first again
  // gives 0xC000.
  auto [it, added] = r.registeredMessages.emplace(name, r.nextRegisteredMessage);
  if (added) ++r.nextRegisteredMessage;
  return it->second;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs) {
  auto record = OwnedRecord(window);
  if (!record) return 0;
  auto queue = record->owner.lock();
  if (!queue) return 0;
  queue->SetTimer(window, id, std::chrono::milliseconds(periodMs));
  return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  auto record = OwnedRecord(window);
  if (!record) return FALSE;
  auto queue = record->owner.lock();
  return queue && queue->KillTimer(window, id) ? TRUE : FALSE;
}

}  // namespace platform
