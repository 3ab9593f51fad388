// Inside of CEvent, shared with the message-loop wait: a kernel event.
#pragma once

#include "platform/event.h"
#include "platform/win32/kernel_handle_win32.h"

namespace platform {

struct CEvent::State {
  win32::CKernelHandle event;
};

}  // namespace platform
