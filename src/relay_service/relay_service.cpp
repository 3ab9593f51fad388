#include "relay_service/relay_service.h"

#include <system_error>
#include <utility>

#include "platform/path.h"

namespace {

constexpr std::size_t MAX_INSTALL_DIR = 259;

// Cut to the length limit, then given a trailing separator when that still fits.
std::u16string NormaliseInstallDir(const char16_t* installDir) {
  std::u16string dir = installDir != nullptr ? installDir : u"";
  if (dir.size() > MAX_INSTALL_DIR) dir.resize(MAX_INSTALL_DIR);
  if (!dir.empty() && dir.back() != platform::PATH_SEPARATOR && dir.size() + 1 <= MAX_INSTALL_DIR) {
    dir += platform::PATH_SEPARATOR;
  }
  return dir;
}

}  // namespace

CRelaySvrNormal::CRelaySvrNormal(RelayBinder binder, DWORD cycleMs, DWORD shutdownWaitMs)
    : commandWake(std::make_unique<platform::CEvent>(false, false)),
      binder(std::move(binder)),
      cycleMs(cycleMs),
      shutdownWaitMs(shutdownWaitMs) {}

CRelaySvrNormal::~CRelaySvrNormal() {
  if (stopEvent) stopEvent->Set();
  commandWake->Set();
  for (ServiceThread* held : {commandThread.get(), installThread.get()}) {
    if (held != nullptr && held->thread.joinable()) held->thread.join();
  }
  commandThread.reset();
  installThread.reset();
  Unbind();
}

std::uint32_t CRelaySvrNormal::AddItem(const char16_t* link, const char16_t* savePath,
                                       RelayItemCallback callback, std::uint32_t userData,
                                       const char16_t* installDir) {
  if (link == nullptr || savePath == nullptr || !usable.load() || shutDown.load()) return 0;
  if (!EnsureThreads()) return 0;

  auto item = std::make_unique<CRelayItemNormal>();
  item->url = link;
  item->savePath = savePath;
  item->callback = std::move(callback);
  item->userData = userData;
  item->installDir = NormaliseInstallDir(installDir);
  item->state = RIS_QUEUED;
  std::uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(itemLock);
    // A failed load may have emptied the table since the check above; an item registered after
    // that would never be started nor dropped.
    if (!usable.load()) return 0;
    id = ++lastId;
    item->id = id;
    items[id] = item.get();
    ownedItems.push_back(std::move(item));
  }
  QueueCommand(CmdAdded, id);
  return id;
}

bool CRelaySvrNormal::StopItem(std::uint32_t id) {
  CRelayItemNormal* item = nullptr;
  if (!FindItem(id, &item)) return false;
  QueueCommand(CmdStop, id);
  Notify(*item, RELAY_NOTIFY_STOP_QUEUED);
  return true;
}

bool CRelaySvrNormal::RemoveItem(std::uint32_t id) {
  CRelayItemNormal* item = nullptr;
  if (!FindItem(id, &item)) return false;
  QueueCommand(CmdRemove, id);
  return true;
}

bool CRelaySvrNormal::ReservedItemOp(std::uint32_t) { return false; }

bool CRelaySvrNormal::StartItem(std::uint32_t id) {
  CRelayItemNormal* item = nullptr;
  if (!FindItem(id, &item)) return false;
  QueueCommand(CmdStart, id);
  return true;
}

bool CRelaySvrNormal::FindItem(std::uint32_t id, CRelayItemNormal** item) {
  std::lock_guard<std::mutex> lock(itemLock);
  const auto found = items.find(id);
  if (found == items.end()) return false;
  if (item != nullptr) *item = found->second;
  return true;
}

bool CRelaySvrNormal::EnsureThreads() {
  if (!stopEvent) stopEvent = std::make_unique<platform::CEvent>(true, false);
  try {
    if (!commandThread) {
      auto created = std::make_unique<ServiceThread>();
      created->thread = std::thread([this, held = created.get()] {
        CommandThreadProc();
        MarkThreadEnded(*held);
      });
      commandThread = std::move(created);
    }
    if (!installThread) {
      auto created = std::make_unique<ServiceThread>();
      created->thread = std::thread([this, held = created.get()] {
        InstallThreadProc();
        MarkThreadEnded(*held);
      });
      installThread = std::move(created);
    }
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CRelaySvrNormal::QueueCommand(std::uint32_t code, std::uint32_t id) {
  {
    std::lock_guard<std::mutex> lock(commandQueueLock);
    commandQueue.push_back({code, id});
  }
  // A start need not wait for the cycle. A removal does: the engine deletes the side files just
  // after queueing it, and a library stopping at once could write them again afterwards.
  if (code == CmdAdded || code == CmdStart) commandWake->Set();
}

void CRelaySvrNormal::Notify(CRelayItemNormal& item, std::int32_t code) {
  if (item.callback) item.callback(item.userData, item.id, code);
}

void CRelaySvrNormal::DropAllItems() {
  std::lock_guard<std::mutex> lock(itemLock);
  for (auto& [id, item] : items) Notify(*item, RELAY_NOTIFY_DROPPED);
  items.clear();
}

bool CRelaySvrNormal::LoadRelay() {
  if (binding) return true;
  std::unique_ptr<RelayBinding> bound = binder ? binder() : nullptr;
  if (!bound) return false;
  binding = std::move(bound);
  if (binding->PPInit2 != nullptr) {
    char16_t params[100] = u"from=nuvogame";
    binding->PPInit2(params, 0, u"NuvoGame");
  }
  if (binding->PPSetConfig != nullptr) {
    const RelayConfig config;
    binding->PPSetConfig(0, &config);
  }
  return true;
}

bool CRelaySvrNormal::HasBinding() const { return binding != nullptr; }

void CRelaySvrNormal::MarkThreadEnded(ServiceThread& which) {
  {
    std::lock_guard<std::mutex> lock(threadEndLock);
    which.ended = true;
  }
  threadEnded.notify_all();
}

bool CRelaySvrNormal::AnyThreadHeld() const { return commandThread || installThread; }

bool CRelaySvrNormal::WaitForAnyThread(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(threadEndLock);
  const auto anyEnded = [this] {
    return (commandThread && commandThread->ended) || (installThread && installThread->ended);
  };
  if (!threadEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), anyEnded)) return false;
  std::unique_ptr<ServiceThread>* slot = commandThread && commandThread->ended ? &commandThread
                                                                               : &installThread;
  lock.unlock();
  // The thread has left the service; joining only collects it.
  (*slot)->thread.join();
  slot->reset();
  return true;
}

bool CRelaySvrNormal::Shutdown() {
  shutDown = true;
  DropAllItems();
  if (stopEvent) stopEvent->Set();
  commandWake->Set();
  for (int wait = 0; wait < 2 && AnyThreadHeld(); ++wait) {
    WaitForAnyThread(shutdownWaitMs);
  }
  return true;
}

void CRelaySvrNormal::Unbind() {
  // Never beneath a running thread: the destructor comes back here once the threads are gone.
  if (AnyThreadHeld() || !binding) return;
  binding->Unbind();
  binding.reset();
}
