#include "wait_set.h"

#include "listener.h"
#include "stream.h"

namespace ipc_detail {
namespace {
// Packets taken per wait; more are taken by the next one.
constexpr ULONG DRAIN_BATCH = 64;
}  // namespace

bool CWaitSet::Open() {
  port.Reset(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  return port.Valid();
}

void CWaitSet::Signal() { ::PostQueuedCompletionStatus(port.Get(), 0, 0, nullptr); }

bool CWaitSet::Tie(HANDLE handle) {
  return ::CreateIoCompletionPort(handle, port.Get(), 0, 0) == port.Get();
}

void CWaitSet::Clear() {
  watched.clear();
  readyNow = false;
}

void CWaitSet::WatchListener(CListener& listener, bool watch) {
  if (watch && listener.ConnectionWaiting()) readyNow = true;
}

std::size_t CWaitSet::Watch(CStream& stream, bool forReading, bool forWriting) {
  if (stream.ReadyNow(forReading, forWriting)) readyNow = true;
  watched.push_back(&stream);
  return watched.size() - 1;
}

bool CWaitSet::Wait(int timeoutMs) {
  DWORD timeout = readyNow ? 0 : timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  OVERLAPPED_ENTRY entries[DRAIN_BATCH];
  ULONG taken = 0;
  // What the packets say is read from the operations themselves; they only end the wait.
  ::GetQueuedCompletionStatusEx(port.Get(), entries, DRAIN_BATCH, &taken, timeout, FALSE);
  return true;
}

bool CWaitSet::HungUp(std::size_t slot) const { return watched[slot]->ReadFailed(); }

}  // namespace ipc_detail
