// A Win32 mutex, created owned, under exactly the name the caller gives: a name without a
// namespace prefix lives in the logon session's own namespace, where another session's objects
// are different ones, and a program that looks for the name finds it. The system abandons the
// mutex when its owner dies, and destroys it with its last handle.
#include "platform/named_mutex.h"

#include <string>

#include "platform/last_error.h"
#include "platform/win32/kernel_handle_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {

struct CNamedMutex::Impl {
  win32::CKernelHandle mutex;
  bool valid = false;
  bool alreadyExisted = false;
};

CNamedMutex::CNamedMutex(const std::u16string& name) : impl(std::make_unique<Impl>()) {
  if (name.find(u'\0') != std::u16string::npos) {
    SetLastError(ERROR_INVALID_NAME);  // the system would take only the part before it
    return;
  }
  const std::wstring objectName = win32::ToWide(name);
  HANDLE handle = ::CreateMutexW(nullptr, TRUE, objectName.c_str());
  // Another user's object of the name refuses us (ERROR_ACCESS_DENIED): the system's code stays.
  if (handle == nullptr) return;
  const DWORD error = ::GetLastError();
  impl->valid = true;
  if (error == ERROR_ALREADY_EXISTS) {
    // Not owned; keeping the handle would keep the mutex alive after its holder ended.
    ::CloseHandle(handle);
    impl->alreadyExisted = true;
    SetLastError(ERROR_ALREADY_EXISTS);
    return;
  }
  impl->mutex.Reset(handle);
  SetLastError(ERROR_SUCCESS);
}

CNamedMutex::~CNamedMutex() {
  // Fails harmlessly on a thread other than the creator; closing the handle then suffices
  // unless another process opened it, which then sees it abandoned when the creator ends.
  if (impl->mutex.IsOpen()) ::ReleaseMutex(impl->mutex.Get());
}

bool CNamedMutex::IsValid() const { return impl->valid; }

bool CNamedMutex::AlreadyExisted() const { return impl->alreadyExisted; }

}  // namespace platform
