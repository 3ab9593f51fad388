// Relay.dll: the library's exports over a table of transfers. Handles are never reused within a
// load of the library.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "platform/utf_codec.h"
#include "relay/relay_api.h"
#include "relay_address.h"
#include "relay_transfer.h"
#include "relay_tuning.h"
#include "swarm_download.h"
#include "swarm_link.h"
#include "utf16_text.h"

namespace {

// The mutex guards the other three fields. Stop and Start are called with it released, because a
// transfer thread may be inside a callback that asks for the same lock. Shared ownership keeps a
// transfer alive for a caller that found it just before another thread closed its handle.
struct LibraryState {
  std::mutex lock;
  std::map<std::uint32_t, std::shared_ptr<CRelayTransfer>> tasks;
  std::uint32_t lastHandle = 0;
  TransferSettings settings;
};

// A function-local static is built on first use, and the language makes that first use safe from
// several threads at once.
LibraryState& State() {
  static LibraryState state;
  return state;
}

// PPStartTask calls this too, so a caller that skips PPInit2 still gets an initialised curl.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The pointer is copied under the lock and used after it is released; null means that the handle
// is unknown or closed.
std::shared_ptr<CRelayTransfer> FindTask(std::uint32_t handle) {
  LibraryState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  const auto found = state.tasks.find(handle);
  return found == state.tasks.end() ? nullptr : found->second;
}

// Transfers that have ended by themselves are kept for queries until their handle is closed;
// their threads are collected here so that nothing but the record stays.
void JoinEndedTransfers() {
  // Copied out so that the joins run without the table lock: JoinIfEnded can wait for a Stop in
  // progress, and that would hold up lookups of other tasks.
  std::vector<std::shared_ptr<CRelayTransfer>> all;
  {
    LibraryState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    for (const auto& [handle, transfer] : state.tasks) all.push_back(transfer);
  }
  for (const auto& transfer : all) transfer->JoinIfEnded();
}

}  // namespace

RELAY_EXPORT std::int32_t PPInit2(char16_t*, std::int32_t, const char16_t*) {
  InitCurlOnce();
  return 1;
}

RELAY_EXPORT std::int32_t PPSetConfig(std::int32_t, const RelayConfig* config) {
  if (config == nullptr) return 0;
  LibraryState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  // Zero or a negative value leaves the present setting. PPStartTask copies the settings, so a
  // change reaches later tasks and not those already started.
  if (config->values[2] > 0) state.settings.http.retryLimit = config->values[2];
  if (config->values[3] > 0) state.settings.http.connectTimeoutSeconds = config->values[3];
  return 1;
}

// Returns the new handle, or 0 when the texts, the link or the thread fail. The link is checked in
// full before a handle is used up.
RELAY_EXPORT std::uint32_t PPStartTask(const char16_t* link, const char16_t* savePath,
                                       std::int32_t, std::int32_t, RelayEventProc callback,
                                       void* context, const char16_t*) {
  const auto linkText = Utf16ToUtf8(link);
  const auto target = Utf16ToUtf8(savePath);
  if (!linkText || !target || target->empty()) return 0;
  const auto address = AddressFromRelayLink(*linkText);
  if (!address) return 0;
  const auto pinned = ReadPinnedLink(*linkText, *address);
  if (!pinned) return 0;
  InitCurlOnce();
  JoinEndedTransfers();

  LibraryState& state = State();
  std::shared_ptr<CRelayTransfer> transfer;
  std::uint32_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(state.lock);
    handle = ++state.lastHandle;
    // After 4294967295 the counter wraps to 0, the value that reports failure, so it steps once
    // more, to 1.
    if (handle == 0) handle = ++state.lastHandle;
    // A copy, so that this link's info hash stays out of the shared settings.
    TransferSettings settings = state.settings;
    ApplyEnvironment(settings);
    settings.swarm.pinnedInfoHash = pinned->infoHash;
    // Read as UTF-8: a path made from a plain string would take the ANSI code page on Windows.
    const std::filesystem::path targetPath(std::u8string(target->begin(), target->end()));
    transfer = std::make_shared<CRelayTransfer>(handle, pinned->address, targetPath, callback, context,
                                                settings);
    // Entered before Start, since the callback can run on the new thread before this function has
    // returned the handle, and a query from it must find the task.
    state.tasks[handle] = transfer;
  }
  if (!transfer->Start()) {
    std::lock_guard<std::mutex> lock(state.lock);
    state.tasks.erase(handle);
    return 0;
  }
  return handle;
}

RELAY_EXPORT std::uint8_t PPStopTask(std::uint32_t handle) {
  const auto transfer = FindTask(handle);
  if (!transfer) return 0;
  transfer->Stop();
  return 1;
}

RELAY_EXPORT std::uint8_t PPRemoveTask(std::uint32_t handle) {
  // The handle stays valid for queries until it is closed.
  const auto transfer = FindTask(handle);
  if (!transfer) return 0;
  transfer->Stop();
  return 1;
}

RELAY_EXPORT std::uint8_t PPCloseHandle(std::uint32_t handle) {
  std::shared_ptr<CRelayTransfer> transfer;
  {
    LibraryState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    const auto found = state.tasks.find(handle);
    if (found == state.tasks.end()) return 0;
    // Moved out so that erasing the entry cannot destroy the transfer, whose destructor joins its
    // thread, while the table is locked.
    transfer = std::move(found->second);
    state.tasks.erase(found);
  }
  // Outside the lock: stopping waits for the transfer thread, which may be reporting an event.
  transfer->Stop();
  return 1;
}

RELAY_EXPORT std::uint8_t PPQueryTask(std::uint32_t handle, RelayTaskInfo* info) {
  if (info == nullptr) return 0;
  const auto transfer = FindTask(handle);
  if (!transfer) return 0;
  transfer->Snapshot(*info);
  return 1;
}

RELAY_EXPORT std::int32_t PPGetTaskFailReason(std::uint32_t handle, char16_t* buffer,
                                              std::int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // Terminated before the lookup, so an unknown handle leaves an empty string.
  buffer[0] = u'\0';
  const auto transfer = FindTask(handle);
  if (!transfer) return 0;
  const std::u16string reason = utf::Utf8ToUtf16(transfer->FailReason());
  // One unit of capacity is kept for the terminator, which the returned length leaves out.
  std::size_t length = std::min(reason.size(), static_cast<std::size_t>(capacity - 1));
  // A cut never splits a surrogate pair.
  if (length > 0 && length < reason.size() && utf::IsHighSurrogate(reason[length - 1])) {
    // With 10 units, a pair at indexes 6 and 7 and capacity 8, length is first 7; unit 6 is a high
    // surrogate, so 6 units are copied.
    --length;
  }
  std::copy_n(reason.begin(), length, buffer);
  buffer[length] = u'\0';
  return static_cast<std::int32_t>(length);
}

RELAY_EXPORT void PPClose() {
  std::map<std::uint32_t, std::shared_ptr<CRelayTransfer>> closing;
  {
    LibraryState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // The swap empties the table in one step, and the waiting happens after the lock is released.
    closing.swap(state.tasks);
  }
  for (auto& [handle, transfer] : closing) transfer->Stop();
  // Comes after the loop, when the threads of the tasks taken from the table have been joined.
  EndSwarmSession();
}
