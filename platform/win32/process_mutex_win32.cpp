// Win32 mutexes whose names carry the process id, so that they are private to this process.
#include "platform/process_mutex.h"

#include "platform/win32/kernel_object_name_win32.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

HANDLE Native(HPROCESSMUTEX mutex) { return reinterpret_cast<HANDLE>(mutex); }

}  // namespace

HPROCESSMUTEX CreateProcessMutex(const std::u16string& name, bool initialOwner,
                                 bool* alreadyExisted) {
  const std::wstring objectName = win32::PerProcessObjectName(L"NuvoProcessMutex", name);
  HANDLE handle = ::CreateMutexW(nullptr, initialOwner ? TRUE : FALSE, objectName.c_str());
  if (handle == nullptr) return nullptr;
  if (alreadyExisted != nullptr) *alreadyExisted = ::GetLastError() == ERROR_ALREADY_EXISTS;
  return reinterpret_cast<HPROCESSMUTEX>(handle);
}

void WaitProcessMutex(HPROCESSMUTEX mutex) {
  if (mutex == nullptr) return;
  // An abandoned mutex is owned by the waiter as well.
  ::WaitForSingleObject(Native(mutex), INFINITE);
}

bool ReleaseProcessMutex(HPROCESSMUTEX mutex) {
  return mutex != nullptr && ::ReleaseMutex(Native(mutex)) != FALSE;
}

void CloseProcessMutex(HPROCESSMUTEX mutex) {
  if (mutex != nullptr) ::CloseHandle(Native(mutex));
}

}  // namespace platform
