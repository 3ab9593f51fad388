// One provisioning run of the Thunder module: the window that drives it, the message that does
// one step, and the event that ends the wait.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/event.h"
#include "platform/types.h"

struct ModuleFetch {
  HWND window = nullptr;
  UINT message = 0;
  std::unique_ptr<platform::CEvent> event;
};

// Starts the run and waits for it, pumping the thread's messages.
void RunModuleFetch(ModuleFetch& fetch);

// One download attempt for the module archive; the result is the request's.
std::int32_t RequestModuleArchive(ModuleFetch& fetch);
