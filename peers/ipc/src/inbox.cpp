/*
 * A byte-bounded queue between two threads: Push waits on drained while too much is queued, and
 * Pop and Close signal it. One mutex guards the queue, its byte count and the closed flag.
 */
#include "inbox.h"

#include "item_format.h"

namespace ipc_detail {
namespace {
std::size_t SizeOf(const Incoming& message) {
  return CDataAccess::Bytes(message.frame.body).size() + FRAME_HEADER_SIZE;
}
}  // namespace

CInbox::CInbox(std::function<void()> wake, std::size_t maxQueuedBytes)
    : maxQueuedBytes(maxQueuedBytes), wake(std::move(wake)) {}

bool CInbox::Push(Incoming&& message) {
  std::size_t size = SizeOf(message);
  bool wasEmpty;
  {
    std::unique_lock lock(mutex);
    drained.wait(lock, [&] {
      // An empty queue takes a message of any size; otherwise one larger than the bound would wait
      // forever.
      return closed || queue.empty() || queuedBytes + size <= maxQueuedBytes;
    });
    if (closed) return false;
    wasEmpty = queue.empty();
    queue.push_back(std::move(message));
    queuedBytes += size;
  }
  // Later messages cause no wake-up, so a consumer that stops before the queue is empty must
  // arrange its own next turn.
  if (wasEmpty) wake();
  return true;
}

bool CInbox::Pop(Incoming& message) {
  std::lock_guard lock(mutex);
  if (closed || queue.empty()) return false;
  message = std::move(queue.front());
  queue.pop_front();
  queuedBytes -= SizeOf(message);
  drained.notify_one();
  return true;
}

bool CInbox::Empty() {
  std::lock_guard lock(mutex);
  return queue.empty();
}

void CInbox::Close() {
  // Declared outside the locked block, so the messages and their holds on connections are released
  // after the mutex is.
  std::deque<Incoming> dropped;
  {
    std::lock_guard lock(mutex);
    closed = true;
    dropped.swap(queue);
    queuedBytes = 0;
  }
  drained.notify_all();
}

}  // namespace ipc_detail
