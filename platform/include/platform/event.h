// A kernel-event-like object: manual or auto reset, waitable alone or together with the message
// queue (MsgWaitForSingleObject). Set and Reset from any thread.
#pragma once

#include <memory>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

class NUVO_PLATFORM_API CEvent {
 public:
  CEvent(bool manualReset, bool initialState);
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Set();
  void Reset();
  // WAIT_OBJECT_0 or WAIT_TIMEOUT.
  DWORD Wait(DWORD timeoutMs);

  struct State;
  State& GetState() { return *state; }

 private:
  std::shared_ptr<State> state;
};

}  // namespace platform
