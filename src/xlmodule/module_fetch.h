// One provisioning run of the Thunder module: the window that drives it, the message that does
// one step, and the event that ends the wait.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/event.h"
#include "platform/types.h"

// Copyable: every request hands a copy to its completion, which may run on the HTTP library's
// thread after the task manager has replaced or dropped its own record. The event is shared so
// that such a late completion signals an event that still exists.
struct ModuleFetch {
  HWND window = nullptr;
  UINT message = 0;
  std::shared_ptr<platform::CEvent> event;
};

constexpr DWORD MODULE_FETCH_TIME_LIMIT_MS = 60000;

// Starts the run and waits for it, pumping the thread's messages, for at most the time limit.
void RunModuleFetch(ModuleFetch& fetch);

// One download attempt for the module archive; the result is the request's.
std::int32_t RequestModuleArchive(ModuleFetch& fetch);

// The wait's bound; tests shorten it. Main thread only.
void SetModuleFetchTimeLimit(DWORD milliseconds);
DWORD GetModuleFetchTimeLimit();
