// One provisioning run of the Thunder module as the task manager hands it to its services: the
// window that drives it, the message that does one step, and the event that ends the wait.
#pragma once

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
