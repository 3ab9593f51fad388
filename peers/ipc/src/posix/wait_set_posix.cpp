/*
 * Rebuilds a poll list for each wait and reports what poll found by slot. The calls must come in
 * the order Clear, WatchListener, Watch, Wait, because entry 0 is the signal and entry 1 the
 * listener. Slots hold until the next Clear.
 */
#include "wait_set.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "listener.h"
#include "stream.h"

namespace ipc_detail {

bool CWaitSet::Open() {
  handle.signalFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return handle.signalFd.Valid();
}

bool CWaitSet::IsOpen() const { return handle.signalFd.Valid(); }

void CWaitSet::Signal() {
  std::uint64_t one = 1;
  while (::write(handle.signalFd.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void CWaitSet::Clear() {
  handle.fds.clear();
  handle.fds.push_back({handle.signalFd.Get(), POLLIN, 0});
}

void CWaitSet::WatchListener(CListener& listener, bool watch) {
  // poll skips a negative descriptor and leaves its revents at 0. The entry is still added, so the
  // first connection stays at slot 2.
  handle.fds.push_back({watch ? listener.Handle().fd.Get() : -1, POLLIN, 0});  // -1: not watched
}

std::size_t CWaitSet::Watch(CStream& stream, bool forReading, bool forWriting) {
  short events = static_cast<short>((forReading ? POLLIN : 0) | (forWriting ? POLLOUT : 0));
  handle.fds.push_back({stream.Handle().Get(), events, 0});
  return handle.fds.size() - 1;
}

bool CWaitSet::Wait(int timeoutMs) {
  if (::poll(handle.fds.data(), handle.fds.size(), timeoutMs) < 0) {
    // Short of memory: the thread must not end for it; look again in a moment.
    if (errno != EINTR) ::poll(nullptr, 0, 10);
    return false;
  }
  if (handle.fds[0].revents != 0) {
    std::uint64_t count;
    // Reading sets the eventfd's counter back to zero: three signals before a wait end that one
    // wait, and later waits do not return for them.
    while (::read(handle.signalFd.Get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  return true;
}

bool CWaitSet::ListenerReady() const { return handle.fds[1].revents != 0; }

bool CWaitSet::Readable(std::size_t slot) const {
  // Errors and hang-ups count as readable, so the caller's next read finds the end.
  return (handle.fds[slot].revents & ~POLLOUT) != 0;
}

bool CWaitSet::HungUp(std::size_t slot) const {
  return (handle.fds[slot].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace ipc_detail
