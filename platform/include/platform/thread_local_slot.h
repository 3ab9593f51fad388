// Dynamically allocated thread-local slots (TlsAlloc and its kin): one pointer per thread and slot,
// null until the thread sets it. A slot index can be shared between modules of the process.
// Any thread.
#pragma once

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;

// TLS_OUT_OF_INDEXES when no slot is left.
NUVO_PLATFORM_API DWORD TlsAlloc();
NUVO_PLATFORM_API BOOL TlsFree(DWORD index);
// nullptr when the calling thread has set nothing (or the index is invalid).
NUVO_PLATFORM_API void* TlsGetValue(DWORD index);
NUVO_PLATFORM_API BOOL TlsSetValue(DWORD index, void* value);

}  // namespace platform
