#include "platform/win32/windows_api.h"
#include "platform/thread_local_slot.h"

namespace platform {

DWORD TlsAlloc() { return ::TlsAlloc(); }

BOOL TlsFree(DWORD index) { return ::TlsFree(index); }

void* TlsGetValue(DWORD index) { return ::TlsGetValue(index); }

BOOL TlsSetValue(DWORD index, void* value) { return ::TlsSetValue(index, value); }

}  // namespace platform
