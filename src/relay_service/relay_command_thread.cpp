// The command thread: the only thread that calls into the library.
#include <utility>
#include <vector>

#include "platform/com.h"
#include "relay_service/relay_link.h"
#include "relay_service/relay_service.h"

namespace {

constexpr std::int32_t START_PRIORITY = 10;
constexpr char16_t START_TAG[] = u"QuickInst";
constexpr char16_t START_REFUSED[] = u"the relay library refused the link";
constexpr char16_t START_MISSING[] = u"the relay library cannot start tasks";
// Longer reasons are cut; the library keeps them short.
constexpr std::int32_t FAIL_REASON_CAPACITY = 512;

double ProgressPercent(std::int64_t total, std::int64_t received) {
  if (total == 0) return 0.0;
  if (static_cast<std::uint64_t>(received) > static_cast<std::uint64_t>(total)) return 100.0;
  // Wraps rather than overflows for sizes no real download reaches.
  const auto scaled = static_cast<std::int64_t>(static_cast<std::uint64_t>(received) * 100u);
  return static_cast<double>(scaled) / static_cast<double>(total);
}

}  // namespace

void CRelaySvrNormal::CommandThreadProc() {
  platform::CoInitialize();
  if (!LoadRelay()) {
    std::lock_guard<std::mutex> lock(itemLock);
    usable = false;
    for (auto& [id, item] : items) Notify(*item, RELAY_NOTIFY_DROPPED);
    items.clear();
  }
  // A cycle ends early when a command is queued or a task has ended, so that neither waits for
  // the rest of the cycle; an idle thread still wakes once a cycle to poll.
  while (stopEvent->Wait(0) != WAIT_OBJECT_0) {
    commandWake->Wait(cycleMs);
    if (stopEvent->Wait(0) == WAIT_OBJECT_0) break;
    RelayCommand command{};
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(commandQueueLock);
      if (!commandQueue.empty()) {
        command = commandQueue.front();
        commandQueue.pop_front();
        have = true;
      }
    }
    if (have) CarryOut(command);
    PollProgress();
  }
  platform::CoUninitialize();
}

void CRelaySvrNormal::CarryOut(const RelayCommand& command) {
  switch (command.code) {
    case CmdAdded:
    case CmdStart:
      DoStartTask(command.id);
      break;
    case CmdRemove:
      DoRemoveTask(command.id);
      break;
    case CmdStop:
      DoStopTask(command.id);
      break;
    default:
      break;
  }
}

void CRelaySvrNormal::DoStartTask(std::uint32_t id) {
  CRelayItemNormal* item = nullptr;
  if (!FindItem(id, &item) || item->state.load() == RIS_RUNNING) return;
  std::u16string link = item->url;
  MakeRelayLink(link);
  std::uint32_t handle = 0;
  if (binding && binding->PPStartTask != nullptr) {
    handle = binding->PPStartTask(link.c_str(), item->savePath.c_str(), START_PRIORITY, 0,
                                  &CRelaySvrNormal::OnRelayTaskEvent, this, START_TAG);
  }
  if (handle == 0) {
    item->taskHandle = 0;
    const bool canStart = binding && binding->PPStartTask != nullptr;
    item->SetFailReason(canStart ? START_REFUSED : START_MISSING);
    item->startRefused = true;
    Notify(*item, RELAY_NOTIFY_FAILED);
    TellEnd(*item);
    return;
  }
  // A reason of an earlier start no longer holds.
  item->SetFailReason({});
  std::int32_t early = 0;
  {
    // Under the item lock so that an event for this handle lands either before (kept aside and
    // taken here) or after the task is marked running, never in between.
    std::lock_guard<std::mutex> lock(itemLock);
    item->taskHandle = handle;
    item->startRefused = false;
    item->state = RIS_RUNNING;
    const auto found = earlyEvents.find(handle);
    if (found != earlyEvents.end()) {
      early = found->second;
      earlyEvents.erase(found);
      ++item->endEvents;
      item->state = early == RELAY_EVENT_COMPLETE ? RIS_FINISHED : RIS_FAILED;
    }
  }
  if (early != 0) ApplyTaskEvent(*item, early);
}

void CRelaySvrNormal::DoStopTask(std::uint32_t id) {
  CRelayItemNormal* item = nullptr;
  if (!FindItem(id, &item)) return;
  if (!binding || binding->PPStopTask == nullptr || !binding->PPStopTask(item->taskHandle)) return;
  item->state = RIS_STOPPED;
  Notify(*item, RELAY_NOTIFY_STOPPED);
  TellEnd(*item);
}

void CRelaySvrNormal::DoRemoveTask(std::uint32_t id) {
  CRelayItemNormal* item = nullptr;
  if (!FindItem(id, &item) || !binding) return;
  const std::uint32_t handle = item->taskHandle;
  for (PPTaskProc step : {binding->PPStopTask, binding->PPRemoveTask, binding->PPCloseHandle}) {
    if (step == nullptr || !step(handle)) return;
  }
  item->state = RIS_REMOVED;
  Notify(*item, RELAY_NOTIFY_REMOVED);
  std::lock_guard<std::mutex> lock(itemLock);
  items.erase(id);
}

void CRelaySvrNormal::PollProgress() {
  std::vector<CRelayItemNormal*> running;
  std::vector<CRelayItemNormal*> ended;
  {
    std::lock_guard<std::mutex> lock(itemLock);
    if (items.empty() || !binding) return;
    for (auto& [id, item] : items) {
      if (item->EndFiguresPending()) {
        ended.push_back(item);
      } else if (item->state.load() == RIS_RUNNING) {
        running.push_back(item);
      }
    }
  }
  for (CRelayItemNormal* item : ended) SettleEnd(*item);
  if (binding->PPQueryTask == nullptr) return;
  for (CRelayItemNormal* item : running) {
    const bool filled = binding->PPQueryTask(item->taskHandle, &item->info) != 0;
    item->PublishInfo();
    if (!filled || item->info.status != RELAY_STATUS_TRANSFERRING) continue;
    item->percent = ProgressPercent(item->info.totalSize, item->info.received);
    Notify(*item, RELAY_NOTIFY_PROGRESS);
  }
}

// A task that ends between two progress queries would keep the figures of the one before (none
// at all for a fast one): its handle is queried once more, and a failed one asked for its reason.
void CRelaySvrNormal::SettleEnd(CRelayItemNormal& item) {
  const std::uint32_t ends = item.endEvents.load();
  const std::uint32_t handle = item.taskHandle.load();
  if (binding->PPQueryTask != nullptr && binding->PPQueryTask(handle, &item.info) != 0) {
    item.PublishInfo();
  }
  if (item.state.load() == RIS_FAILED && binding->PPGetTaskFailReason != nullptr) {
    char16_t text[FAIL_REASON_CAPACITY] = {};
    const std::int32_t length = binding->PPGetTaskFailReason(handle, text, FAIL_REASON_CAPACITY);
    item.SetFailReason(length > 0 && length < FAIL_REASON_CAPACITY
                           ? std::u16string(text, static_cast<std::size_t>(length))
                           : std::u16string());
  }
  item.settledEnds = ends;
  TellEnd(item);
}

void CRelaySvrNormal::TellEnd(const CRelayItemNormal& item) {
  if (taskEndNotice) taskEndNotice(item.id);
}

void CRelaySvrNormal::SetTaskEndNotice(std::function<void(std::uint32_t id)> notice) {
  taskEndNotice = std::move(notice);
}
