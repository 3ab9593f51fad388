#include "outbox.h"

namespace ipc_detail {
namespace {
constexpr std::size_t KEEP_CAPACITY = 1024 * 1024;
}  // namespace

COutbox::Added COutbox::Add(const std::uint8_t* header, std::size_t headerSize,
                            const std::vector<std::uint8_t>& body, bool flushNow) {
  std::lock_guard lock(mutex);
  if (closed) return Added::REFUSED;
  std::size_t size = headerSize + body.size();
  if (pending.size() + unsent + size > maxBytes) {
    closed = true;
    std::vector<std::uint8_t>().swap(pending);
    return Added::REFUSED;
  }
  bool started = pending.empty();
  if (started) batchStart = Clock::now();
  pending.insert(pending.end(), header, header + headerSize);
  pending.insert(pending.end(), body.begin(), body.end());
  // While a write is under way, the I/O thread comes back for what was added meanwhile.
  bool idle = unsent == 0;
  // A first frame gives WAKE so that the I/O thread learns when the batch is due; a second gives
  // QUEUED; a third with flushNow gives WAKE again, as the delay being waited out no longer
  // applies.
  bool wake = idle && (started || (flushNow && !flush));
  flush = flush || flushNow;
  return wake ? Added::WAKE : Added::QUEUED;
}

bool COutbox::Due(Clock::time_point now, Clock::time_point& wakeAt) {
  std::lock_guard lock(mutex);
  if (closed) return false;
  if (unsent != 0) return true;
  if (pending.empty()) return false;
  if (flush || now >= batchStart + COALESCE_DELAY) return true;
  // Lowers wakeAt but does not raise it, so one value can gather the earliest due time over many
  // outboxes.
  if (batchStart + COALESCE_DELAY < wakeAt) wakeAt = batchStart + COALESCE_DELAY;
  return false;
}

bool COutbox::Writing() {
  std::lock_guard lock(mutex);
  return unsent != 0;
}

COutbox::Written COutbox::WriteTo(CStream& stream) {
  std::lock_guard lock(writeMutex);
  return Write(stream);
}

COutbox::Written COutbox::WriteNow(CStream& stream) {
  std::unique_lock lock(writeMutex, std::try_to_lock);
  if (!lock) return Written::SOCKET_FULL;
  return Write(stream);
}

COutbox::Written COutbox::Write(CStream& stream) {
  for (;;) {
    if (written == writing.size()) {
      std::lock_guard lock(mutex);
      if (closed) return Written::BROKEN;
      writing.clear();
      // The emptied buffer keeps its room for the next batch, unless a burst made it large.
      if (writing.capacity() > KEEP_CAPACITY) std::vector<std::uint8_t>().swap(writing);
      written = 0;
      writing.swap(pending);
      unsent = writing.size();
      flush = false;
      if (writing.empty()) return Written::ALL;
    }
    std::size_t n = 0;
    switch (SendSome(stream, writing.data() + written, writing.size() - written, n)) {
      case IoStatus::DONE: {
        written += n;
        std::lock_guard lock(mutex);
        if (!closed) unsent -= n;
        break;
      }
      case IoStatus::WOULD_BLOCK:
        return Written::SOCKET_FULL;
      case IoStatus::CLOSED:
        return Written::BROKEN;
    }
  }
}

bool COutbox::Idle() {
  std::lock_guard lock(mutex);
  return closed || (pending.empty() && unsent == 0);
}

bool COutbox::Closed() {
  std::lock_guard lock(mutex);
  return closed;
}

void COutbox::Close() {
  std::lock_guard lock(mutex);
  closed = true;
  std::vector<std::uint8_t>().swap(pending);
  unsent = 0;
}

}  // namespace ipc_detail
