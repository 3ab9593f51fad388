// What one of the library's threads waits on: its wake-up signal (an eventfd), the listener and
// the connections it serves. Watched anew before each wait; a slot number names each watch.
#pragma once

#include <poll.h>

#include <cstddef>
#include <vector>

#include "unique_fd.h"

namespace ipc_detail {

class CListener;
class CStream;

class CWaitSet {
 public:
  // False when the signal cannot be made.
  bool Open();
  bool IsOpen() const { return signalFd.Valid(); }
  // Any thread: ends the current or next wait.
  void Signal();

  void Clear();
  // watch false: the listener is not looked at in this wait.
  void WatchListener(const CListener& listener, bool watch);
  // Broken connections always; readable ones when forReading, writable ones when forWriting.
  std::size_t Watch(const CStream& stream, bool forReading, bool forWriting);
  // Waits for a watched event, a signal or timeoutMs (-1: no end). False when the wait itself
  // failed (short of memory); the caller looks again.
  bool Wait(int timeoutMs);

  bool ListenerReady() const { return fds[1].revents != 0; }
  // Anything to read (or an end) on the connection of slot.
  bool Readable(std::size_t slot) const { return (fds[slot].revents & ~POLLOUT) != 0; }
  bool HungUp(std::size_t slot) const {
    return (fds[slot].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

 private:
  CUniqueFd signalFd;
  std::vector<pollfd> fds;  // [0] the signal, [1] the listener when there is one
};

}  // namespace ipc_detail
