// What one of the library's threads waits on: its wake-up signal, the listener and the
// connections it serves, watched anew before each wait; a slot number names each watch. On POSIX
// the descriptors are polled, the signal an eventfd. On Windows the thread waits on an I/O
// completion port that every pipe handle it serves is tied to, so each finished read, write or
// connect wakes it however many connections there are; a signal is a packet posted to the port,
// and a connection that is ready before the wait (bytes already buffered, a broken pipe) makes
// the wait return at once.
#pragma once

#include <cstddef>

#include "transport_handles.h"

namespace ipc_detail {

class CListener;
class CStream;

class CWaitSet {
 public:
  // False when the signal cannot be made.
  bool Open();
  bool IsOpen() const;
  // Any thread: ends the current or next wait.
  void Signal();

  void Clear();
  // watch false: the listener is not looked at in this wait.
  void WatchListener(CListener& listener, bool watch);
  // Broken connections always; readable ones when forReading, writable ones when forWriting.
  std::size_t Watch(CStream& stream, bool forReading, bool forWriting);
  // Waits for a watched event, a signal or timeoutMs (-1: no end). False when the wait itself
  // failed (short of memory); the caller looks again.
  bool Wait(int timeoutMs);

  // After a wait. Where the system cannot tell without looking (Windows) these say yes, and each
  // step returns at once when it has nothing.
  bool ListenerReady() const;
  // Anything to read (or an end) on the connection of slot.
  bool Readable(std::size_t slot) const;
  bool HungUp(std::size_t slot) const;

  WaitSetHandle& Handle() { return handle; }

 private:
  WaitSetHandle handle;
};

}  // namespace ipc_detail
