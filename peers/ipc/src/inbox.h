// The messages that arrived for an endpoint and wait for the registering thread. The receive
// thread pushes; the registering thread pops. When more than a bound of bytes waits, Push blocks
// until the queue drains, so a flooding sender is slowed down instead of filling memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "frame.h"
#include "inbound_connection.h"

namespace ipc_detail {

struct Incoming {
  std::shared_ptr<CInboundConnection> connection;
  Frame frame;
};

class CInbox {
 public:
  // wake is called (without the lock held) whenever the queue goes from empty to non-empty.
  explicit CInbox(std::function<void()> wake, std::size_t maxQueuedBytes);

  // False when the inbox is closed (the message is dropped).
  bool Push(Incoming&& message);
  // False when nothing waits or the inbox is closed.
  bool Pop(Incoming& message);
  bool Empty();
  // Drops every waiting message and refuses new ones; wakes a blocked Push.
  void Close();

 private:
  std::mutex mutex;
  std::condition_variable drained;
  std::deque<Incoming> queue;
  std::size_t queuedBytes = 0;
  std::size_t maxQueuedBytes;
  bool closed = false;
  std::function<void()> wake;
};

}  // namespace ipc_detail
