// One provisioning run of the Thunder module: fetch the archive, unpack it, and wait.
#pragma once

#include <cstdint>

#include "download/module_fetch_record.h"
#include "platform/types.h"

constexpr DWORD MODULE_FETCH_TIME_LIMIT_MS = 60000;

// Starts the run and waits for it, pumping the thread's messages, for at most the time limit.
void RunModuleFetch(ModuleFetch& fetch);

// One download attempt for the module archive; the result is the request's.
std::int32_t RequestModuleArchive(ModuleFetch& fetch);

// The wait's bound; tests shorten it. Main thread only.
void SetModuleFetchTimeLimit(DWORD milliseconds);
DWORD GetModuleFetchTimeLimit();
