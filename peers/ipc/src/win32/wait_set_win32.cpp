#include "wait_set.h"

#include "listener.h"
#include "pipe_transport.h"
#include "stream.h"

namespace ipc_detail {
namespace {
// Packets taken per wait; more are taken by the next one.
constexpr ULONG DRAIN_BATCH = 64;
}  // namespace

bool CWaitSet::Open() {
  handle.port.Reset(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  return handle.port.Valid();
}

bool CWaitSet::IsOpen() const { return handle.port.Valid(); }

void CWaitSet::Signal() { ::PostQueuedCompletionStatus(handle.port.Get(), 0, 0, nullptr); }

bool TieToPort(CWaitSet& waitSet, HANDLE handle) {
  const HANDLE port = waitSet.Handle().port.Get();
  return ::CreateIoCompletionPort(handle, port, 0, 0) == port;
}

void CWaitSet::Clear() {
  handle.watched.clear();
  handle.readyNow = false;
}

void CWaitSet::WatchListener(CListener& listener, bool watch) {
  if (watch && ConnectionWaiting(listener)) handle.readyNow = true;
}

std::size_t CWaitSet::Watch(CStream& stream, bool forReading, bool forWriting) {
  if (ReadyNow(stream, forReading, forWriting)) handle.readyNow = true;
  handle.watched.push_back(&stream);
  return handle.watched.size() - 1;
}

bool CWaitSet::Wait(int timeoutMs) {
  DWORD timeout = handle.readyNow ? 0 : timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  OVERLAPPED_ENTRY entries[DRAIN_BATCH];
  ULONG taken = 0;
  // What the packets say is read from the operations themselves; they only end the wait.
  ::GetQueuedCompletionStatusEx(handle.port.Get(), entries, DRAIN_BATCH, &taken, timeout, FALSE);
  return true;
}

// After a wait every connection is looked at: each step returns at once when it has nothing.
bool CWaitSet::ListenerReady() const { return true; }
bool CWaitSet::Readable(std::size_t) const { return true; }

bool CWaitSet::HungUp(std::size_t slot) const { return ReadFailed(*handle.watched[slot]); }

}  // namespace ipc_detail
