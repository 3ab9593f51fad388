// A Win32 mutex, created owned, whose name carries the user's SID: another user's object of the
// same name is a different one, and a squatter's object that refuses us makes the mutex invalid.
// The system abandons the mutex when its owner dies, and destroys it with its last handle.
#include "platform/named_mutex.h"

#include "platform/last_error.h"
#include "platform/win32/kernel_handle_win32.h"
#include "platform/win32/kernel_object_name_win32.h"

namespace platform {

struct CNamedMutex::Impl {
  win32::CKernelHandle mutex;
  bool valid = false;
  bool alreadyExisted = false;
};

CNamedMutex::CNamedMutex(const std::u16string& name) : impl(std::make_unique<Impl>()) {
  const std::wstring objectName = win32::PerUserObjectName(L"NuvoMutex", name);
  if (objectName.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return;
  }
  HANDLE handle = ::CreateMutexW(nullptr, TRUE, objectName.c_str());
  if (handle == nullptr) return;  // the system's code stays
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
