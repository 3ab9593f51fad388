#include "wait_set.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "listener.h"
#include "stream.h"

namespace ipc_detail {

bool CWaitSet::Open() {
  signalFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return signalFd.Valid();
}

void CWaitSet::Signal() {
  std::uint64_t one = 1;
  while (::write(signalFd.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void CWaitSet::Clear() {
  fds.clear();
  fds.push_back({signalFd.Get(), POLLIN, 0});
}

void CWaitSet::WatchListener(const CListener& listener, bool watch) {
  fds.push_back({watch ? listener.Fd() : -1, POLLIN, 0});  // -1: not watched
}

std::size_t CWaitSet::Watch(const CStream& stream, bool forReading, bool forWriting) {
  short events = static_cast<short>((forReading ? POLLIN : 0) | (forWriting ? POLLOUT : 0));
  fds.push_back({stream.Ref(), events, 0});
  return fds.size() - 1;
}

bool CWaitSet::Wait(int timeoutMs) {
  if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
    // Short of memory: the thread must not end for it; look again in a moment.
    if (errno != EINTR) ::poll(nullptr, 0, 10);
    return false;
  }
  if (fds[0].revents != 0) {
    std::uint64_t count;
    while (::read(signalFd.Get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  return true;
}

}  // namespace ipc_detail
