#include "fake_relay.h"

#include <algorithm>

CFakeRelay* CFakeRelay::current = nullptr;

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

namespace {

void Record(const std::string& call) {
  CFakeRelay& fake = *CFakeRelay::current;
  {
    std::lock_guard<std::mutex> guard(fake.lock);
    fake.calls.push_back(call);
  }
  fake.changed.notify_all();
}

std::int32_t FakeInit2(char16_t* params, std::int32_t flags, const char16_t* name) {
  Record("init2:" + Narrow(params) + "|" + std::to_string(flags) + "|" + Narrow(name));
  return 1;
}

void FakeClose() { Record("pclose"); }

std::int32_t FakeSetConfig(std::int32_t which, const RelayConfig* config) {
  std::string text = "config:" + std::to_string(which);
  for (std::int32_t v : config->values) text += "|" + std::to_string(v);
  Record(text);
  return 1;
}

std::uint32_t FakeStartTask(const char16_t* link, const char16_t* savePath, std::int32_t priority,
                            std::int32_t flags, RelayEventProc callback, void* context,
                            const char16_t* tag) {
  CFakeRelay& fake = *CFakeRelay::current;
  std::uint32_t handle = 0;
  std::int32_t early = 0;
  {
    std::unique_lock<std::mutex> guard(fake.lock);
    if (fake.holdStart) {
      fake.calls.push_back("entered-start");
      fake.changed.notify_all();
    }
    fake.changed.wait_for(guard, TEST_WAIT, [&] { return !fake.holdStart; });
    fake.callback = callback;
    fake.context = context;
    if (!fake.refuseStart) handle = ++fake.nextHandle;
    early = fake.eventDuringStart;
  }
  if (handle != 0 && early != 0) callback(early, handle, context);
  Record("start:" + Narrow(link) + "|" + Narrow(savePath) + "|" + std::to_string(priority) + "|" +
         std::to_string(flags) + "|" + Narrow(tag));
  return handle;
}

std::uint8_t Answer(const char* name, std::uint32_t handle, bool refuse) {
  Record(std::string(name) + ":" + std::to_string(handle));
  return refuse ? 0 : 1;
}

std::uint8_t FakeStopTask(std::uint32_t h) {
  return Answer("stop", h, CFakeRelay::current->refuseStop);
}
std::uint8_t FakeRemoveTask(std::uint32_t h) {
  return Answer("remove", h, CFakeRelay::current->refuseRemove);
}
std::uint8_t FakeCloseHandle(std::uint32_t h) {
  return Answer("close", h, CFakeRelay::current->refuseClose);
}

std::uint8_t FakeQueryTask(std::uint32_t, RelayTaskInfo* info) {
  CFakeRelay& fake = *CFakeRelay::current;
  bool result = false;
  {
    std::unique_lock<std::mutex> guard(fake.lock);
    if (fake.holdQuery) {
      fake.calls.push_back("entered-query");
      fake.changed.notify_all();
      fake.changed.wait_for(guard, TEST_WAIT, [&] { return !fake.holdQuery; });
    }
    // The library may write the block whatever it answers.
    *info = fake.queryInfo;
    result = fake.queryResult;
    ++fake.queries;
  }
  fake.changed.notify_all();
  return result ? 1 : 0;
}

std::int32_t FakeGetTaskFailReason(std::uint32_t handle, char16_t* buffer,
                                   std::int32_t capacity) {
  CFakeRelay& fake = *CFakeRelay::current;
  std::u16string text;
  {
    std::lock_guard<std::mutex> guard(fake.lock);
    text = fake.failReason;
  }
  Record("reason:" + std::to_string(handle));
  if (capacity <= 0) return 0;
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::copy_n(text.begin(), length, buffer);
  buffer[length] = u'\0';
  return static_cast<std::int32_t>(length);
}

}  // namespace

CFakeRelay::CFakeRelay() {
  current = this;
  bindingTemplate.PPInit2 = &FakeInit2;
  bindingTemplate.PPClose = &FakeClose;
  bindingTemplate.PPSetConfig = &FakeSetConfig;
  bindingTemplate.PPStopTask = &FakeStopTask;
  bindingTemplate.PPRemoveTask = &FakeRemoveTask;
  bindingTemplate.PPCloseHandle = &FakeCloseHandle;
  bindingTemplate.PPQueryTask = &FakeQueryTask;
  bindingTemplate.PPStartTask = &FakeStartTask;
  bindingTemplate.PPGetTaskFailReason = &FakeGetTaskFailReason;
}

CFakeRelay::~CFakeRelay() { current = nullptr; }

RelayBinder CFakeRelay::Binder() {
  return [this]() -> std::unique_ptr<RelayBinding> {
    std::unique_lock<std::mutex> guard(lock);
    ++binderCalls;
    changed.notify_all();
    changed.wait_for(guard, TEST_WAIT, [this] { return !loadHeld; });
    if (missing) return nullptr;
    auto binding = std::make_unique<RelayBinding>();
    binding->PPInit2 = bindingTemplate.PPInit2;
    binding->PPClose = bindingTemplate.PPClose;
    binding->PPSetConfig = bindingTemplate.PPSetConfig;
    binding->PPStopTask = bindingTemplate.PPStopTask;
    binding->PPRemoveTask = bindingTemplate.PPRemoveTask;
    binding->PPCloseHandle = bindingTemplate.PPCloseHandle;
    binding->PPQueryTask = bindingTemplate.PPQueryTask;
    binding->PPStartTask = bindingTemplate.PPStartTask;
    binding->PPGetTaskFailReason = bindingTemplate.PPGetTaskFailReason;
    return binding;
  };
}

void CFakeRelay::HoldLoad() {
  std::lock_guard<std::mutex> guard(lock);
  loadHeld = true;
}

void CFakeRelay::ReleaseLoad() {
  {
    std::lock_guard<std::mutex> guard(lock);
    loadHeld = false;
  }
  changed.notify_all();
}

void CFakeRelay::ReleaseStart() {
  {
    std::lock_guard<std::mutex> guard(lock);
    holdStart = false;
  }
  changed.notify_all();
}

void CFakeRelay::ReleaseQuery() {
  {
    std::lock_guard<std::mutex> guard(lock);
    holdQuery = false;
  }
  changed.notify_all();
}

void CFakeRelay::SetMissing(bool value) {
  std::lock_guard<std::mutex> guard(lock);
  missing = value;
}

void CFakeRelay::SetQueryAnswer(bool result, const RelayTaskInfo& info) {
  std::lock_guard<std::mutex> guard(lock);
  queryResult = result;
  queryInfo = info;
}

std::vector<std::string> CFakeRelay::Calls() {
  std::lock_guard<std::mutex> guard(lock);
  return calls;
}

bool CFakeRelay::WaitForCall(const std::string& call) {
  std::unique_lock<std::mutex> guard(lock);
  return changed.wait_for(guard, TEST_WAIT, [&] {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  });
}

int CFakeRelay::CountCalls(const std::string& prefix) {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.rfind(prefix, 0) == 0;
  }));
}

bool CFakeRelay::WaitForQueries(int more) {
  std::unique_lock<std::mutex> guard(lock);
  const int target = queries + more;
  return changed.wait_for(guard, TEST_WAIT, [&] { return queries >= target; });
}

int CFakeRelay::BinderCalls() {
  std::lock_guard<std::mutex> guard(lock);
  return binderCalls;
}

std::uint32_t CFakeRelay::LastHandle() {
  std::lock_guard<std::mutex> guard(lock);
  return nextHandle;
}

void CFakeRelay::Fire(std::int32_t eventType, std::uint32_t handle) {
  RelayEventProc proc = nullptr;
  void* ctx = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    proc = callback;
    ctx = context;
  }
  proc(eventType, handle, ctx);
}

RelayItemCallback CNotifyLog::Callback() {
  return [this](std::uint32_t, std::uint32_t id, std::int32_t code) {
    {
      std::lock_guard<std::mutex> guard(lock);
      entries.emplace_back(id, code);
    }
    changed.notify_all();
  };
}

bool CNotifyLog::WaitFor(std::uint32_t id, std::int32_t code) {
  std::unique_lock<std::mutex> guard(lock);
  return changed.wait_for(guard, TEST_WAIT, [&] {
    return std::find(entries.begin(), entries.end(), std::make_pair(id, code)) != entries.end();
  });
}

bool CNotifyLog::Has(std::uint32_t id, std::int32_t code) {
  std::lock_guard<std::mutex> guard(lock);
  return std::find(entries.begin(), entries.end(), std::make_pair(id, code)) != entries.end();
}

std::vector<std::int32_t> CNotifyLog::Codes(std::uint32_t id) {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<std::int32_t> codes;
  for (const auto& [entryId, code] : entries) {
    if (entryId == id) codes.push_back(code);
  }
  return codes;
}

bool WaitForItemState(CRelaySvrNormal& service, CFakeRelay& fake, std::uint32_t id,
                      std::int32_t state) {
  const auto end = std::chrono::steady_clock::now() + TEST_WAIT;
  while (std::chrono::steady_clock::now() < end) {
    CRelayItemNormal* item = nullptr;
    if (service.FindItem(id, &item) && item->GetState() == state) return true;
    // Every library call wakes this; the timeout covers changes made without one.
    std::unique_lock<std::mutex> guard(fake.lock);
    fake.changed.wait_for(guard, std::chrono::milliseconds(5));
  }
  return false;
}
