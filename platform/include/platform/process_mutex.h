// Named mutexes private to the current process (the per-process counterpart of CNamedMutex):
// creating a name that exists opens the same mutex. Ownership is per thread and recursive, as with
// a Win32 mutex; the mutex lives while any handle to it is open. Any thread.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

struct HPROCESSMUTEX__;
using HPROCESSMUTEX = HPROCESSMUTEX__*;

// Creates or opens the mutex called name. With initialOwner the calling thread owns it on return
// when it was created; alreadyExisted (optional) tells whether it was opened instead, in which
// case it is not owned. nullptr when no memory.
NUVO_PLATFORM_API HPROCESSMUTEX CreateProcessMutex(const std::u16string& name, bool initialOwner,
                                 bool* alreadyExisted);
// Blocks until the calling thread owns the mutex (again, when it owns it already).
NUVO_PLATFORM_API void WaitProcessMutex(HPROCESSMUTEX mutex);
// Gives up one level of ownership; false when the calling thread does not own it.
NUVO_PLATFORM_API bool ReleaseProcessMutex(HPROCESSMUTEX mutex);
// Closes the handle; the mutex itself goes with its last handle.
NUVO_PLATFORM_API void CloseProcessMutex(HPROCESSMUTEX mutex);

}  // namespace platform
