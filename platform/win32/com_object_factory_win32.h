// Where the Win32 backend gets its COM objects by programmatic identifier. Tests of the steps
// that drive system objects (the firewall's) put a factory of COM doubles in its place.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/win32/com_api_win32.h"

namespace platform::win32 {

using ComObjectFactory = HRESULT (*)(const std::u16string& progId, REFIID iid, void** object);

// CLSIDFromProgID, then CoCreateInstance with CLSCTX_ALL; or the factory put in place.
NUVO_PLATFORM_API HRESULT CreateComObject(const std::u16string& progId, REFIID iid,
                                          void** object);

// Puts factory in place (nullptr: the system's again) and returns the one it replaces. The
// calling thread must be the only one creating objects meanwhile.
NUVO_PLATFORM_API ComObjectFactory SetComObjectFactory(ComObjectFactory factory);

}  // namespace platform::win32
