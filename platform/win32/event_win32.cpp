#include "platform/win32/event_state_win32.h"

namespace platform {

CEvent::CEvent(bool manualReset, bool initialState) : state(std::make_shared<State>()) {
  state->event.Reset(::CreateEventW(nullptr, manualReset ? TRUE : FALSE,
                                    initialState ? TRUE : FALSE, nullptr));
}

CEvent::~CEvent() = default;

void CEvent::Set() { ::SetEvent(state->event.Get()); }

void CEvent::Reset() { ::ResetEvent(state->event.Get()); }

DWORD CEvent::Wait(DWORD timeoutMs) {
  return ::WaitForSingleObject(state->event.Get(), timeoutMs) == WAIT_OBJECT_0 ? WAIT_OBJECT_0
                                                                                : WAIT_TIMEOUT;
}

}  // namespace platform
