// What one of the library's threads waits on: an I/O completion port that every pipe handle it
// serves is tied to, so each finished read, write or connect wakes it, however many connections
// there are; a signal is a packet posted to the port. A connection that is ready before the wait
// (bytes already buffered, a broken pipe) makes the wait return at once.
#pragma once

#include <cstddef>
#include <vector>

#include "windows_sdk.h"
#include "unique_handle.h"

namespace ipc_detail {

class CListener;
class CStream;

class CWaitSet {
 public:
  // False when the port cannot be made.
  bool Open();
  bool IsOpen() const { return port.Valid(); }
  // Any thread: ends the current or next wait.
  void Signal();
  // Ties a pipe handle to the port, before any I/O is started on it.
  bool Tie(HANDLE handle);

  void Clear();
  void WatchListener(CListener& listener, bool watch);
  std::size_t Watch(CStream& stream, bool forReading, bool forWriting);
  // Waits for a finished operation, a signal or timeoutMs (-1: no end). Always true: a failed
  // wait is a wait that ended.
  bool Wait(int timeoutMs);

  // After a wait every connection is looked at: each step returns at once when it has nothing.
  bool ListenerReady() const { return true; }
  bool Readable(std::size_t) const { return true; }
  bool HungUp(std::size_t slot) const;

 private:
  CUniqueHandle port;
  std::vector<CStream*> watched;
  bool readyNow = false;
};

}  // namespace ipc_detail
