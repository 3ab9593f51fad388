/*
 * Passes Ctrl-C to the action set at that moment, or ends the process with 130 when there is none.
 */
#include "interrupt_relay.h"

#include <cstdlib>
#include <mutex>

#include "platform/process.h"

namespace {

std::mutex actionMutex;
std::function<void()> interruptAction;

}  // namespace

void InstallInterruptRelay() {
  platform::OnInterrupt([] {
    std::function<void()> action;
    {
      std::lock_guard lock(actionMutex);
      // Copied so that the action runs unlocked and may itself call SetInterruptAction.
      action = interruptAction;
    }
    if (action) {
      action();
    } else {
      std::_Exit(130);
    }
  });
}

void SetInterruptAction(std::function<void()> action) {
  std::lock_guard lock(actionMutex);
  interruptAction = std::move(action);
}
