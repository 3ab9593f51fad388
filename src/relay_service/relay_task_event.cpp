// Library events, entered on whatever thread the library chooses.
#include "platform/file_system.h"
#include "relay_service/relay_service.h"

namespace {

// Events for handles no item holds yet are kept this long at most.
constexpr std::size_t MAX_EARLY_EVENTS = 64;

bool IsTaskEvent(std::int32_t eventType) {
  return eventType == RELAY_EVENT_COMPLETE || eventType == RELAY_EVENT_FAILED ||
         eventType == RELAY_EVENT_ERROR;
}

}  // namespace

void CRelaySvrNormal::OnRelayTaskEvent(std::int32_t eventType, std::uint32_t taskHandle,
                                       void* context) {
  if (context == nullptr) return;
  static_cast<CRelaySvrNormal*>(context)->HandleTaskEvent(eventType, taskHandle);
}

void CRelaySvrNormal::HandleTaskEvent(std::int32_t eventType, std::uint32_t taskHandle) {
  if (taskHandle == 0 || !IsTaskEvent(eventType)) return;
  CRelayItemNormal* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(itemLock);
    for (auto& [id, item] : items) {
      if (item->taskHandle.load() == taskHandle) {
        target = item;
        break;
      }
    }
    if (target == nullptr) {
      // The library may report before its start call has returned the handle to us; the start
      // takes the event from here. Anything else never matches and ages out.
      if (earlyEvents.size() >= MAX_EARLY_EVENTS) earlyEvents.erase(earlyEvents.begin());
      earlyEvents[taskHandle] = eventType;
      return;
    }
    // Counted before the state changes, so that whoever sees the end also sees it unsettled.
    ++target->endEvents;
    target->state = eventType == RELAY_EVENT_COMPLETE ? RIS_FINISHED : RIS_FAILED;
  }
  ApplyTaskEvent(*target, eventType);
  // The end's figures are settled on the command thread, which need not wait out its cycle.
  commandWake->Set();
}

// The state is set already; notifies and, for a completed task with an install folder on disk,
// queues the install.
void CRelaySvrNormal::ApplyTaskEvent(CRelayItemNormal& item, std::int32_t eventType) {
  if (eventType != RELAY_EVENT_COMPLETE) {
    Notify(item, eventType == RELAY_EVENT_FAILED ? RELAY_NOTIFY_FAILED : RELAY_NOTIFY_ERROR);
    return;
  }
  Notify(item, RELAY_NOTIFY_COMPLETE);
  if (item.installDir.empty() || !platform::PathFileExists(item.installDir)) return;
  item.state = RIS_INSTALL_QUEUED;
  std::lock_guard<std::mutex> lock(installQueueLock);
  installQueue.push_back({CmdInstall, item.id});
}
