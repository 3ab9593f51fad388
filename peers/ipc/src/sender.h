// A channel's I/O thread for its connections to endpoints: writes what Post and Send queued, and
// notices an endpoint that went away. Started with the first connection.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "outgoing_connection.h"
#include "wait_set.h"

namespace ipc_detail {

class CSender {
 public:
  CSender() = default;
  ~CSender();
  CSender(const CSender&) = delete;
  CSender& operator=(const CSender&) = delete;

  // Starts the thread unless it runs: then WaitSet() may be given to a new connection. False
  // when it cannot be started.
  bool Start();
  CWaitSet& WaitSet() { return waitSet; }
  // Takes on a new connection. False when the thread cannot be started.
  bool Add(const std::shared_ptr<COutgoingConnection>& connection);
  // Any thread: look at the outboxes again.
  void Wake();
  // Writes what waits, for at most until lingerDeadline, then ends the thread and breaks every
  // connection. Idempotent.
  void Stop(Clock::time_point lingerDeadline);

 private:
  void Run();
  // False when the connection is done with (broken).
  bool Serve(COutgoingConnection& connection, Clock::time_point now, Clock::time_point& wakeAt);
  bool StartLocked();

  std::mutex mutex;
  std::vector<std::shared_ptr<COutgoingConnection>> added;  // handed to the thread
  Clock::time_point lingerUntil;                            // under mutex
  bool stopping = false;                                    // under mutex
  CWaitSet waitSet;
  std::thread thread;
};

}  // namespace ipc_detail
