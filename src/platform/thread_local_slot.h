// Dynamically allocated thread-local slots (TlsAlloc and its kin): one pointer per thread and slot,
// null until the thread sets it. A slot index can be shared between modules of the process.
// Any thread.
#pragma once

#include "platform/types.h"

namespace platform {

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;

// TLS_OUT_OF_INDEXES when no slot is left.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
// nullptr when the calling thread has set nothing (or the index is invalid).
void* TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, void* value);

}  // namespace platform
