#include "transfer/offset_writer.h"

#include "transfer/file_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace transfer {

namespace {

// What curl hands over at most in one callback by default: a slow stream never needs more.
constexpr std::size_t FIRST_BUFFER = 16 * 1024;

}  // namespace

COffsetWriter::COffsetWriter(int fd, std::size_t bufferBytes, std::chrono::milliseconds hold,
                             const IClock& clock)
    : fd(fd), hold(hold), clock(clock), mostBytes(std::max<std::size_t>(bufferBytes, 1)) {}

bool COffsetWriter::Grows(std::size_t pending, IClock::TimePoint now) const {
  // Full again within the hold of the last time, or by more than one read: the stream is fast
  // enough to fill a larger buffer before its hold ends.
  return buffer.size() < mostBytes && (pending > 0 || appends > 1 || now - lastFull < hold);
}

void COffsetWriter::Restart(std::int64_t at) {
  filled = 0;
  appends = 0;
  position = at;
}

bool COffsetWriter::Flush() {
  if (failed) return false;
  std::size_t done = 0;
  while (done < filled) {
    const std::int64_t n = files::WriteAt(fd, buffer.data() + done, filled - done, position);
    if (n <= 0) {
      failed = true;
      error = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
    position += n;
  }
  filled = 0;
  appends = 0;
  return true;
}

bool COffsetWriter::Append(const char* data, std::size_t size, bool& flushed) {
  flushed = false;
  if (failed) return false;
  if (buffer.empty() && size > 0) buffer.resize(std::min(FIRST_BUFFER, mostBytes));
  ++appends;
  while (size > 0) {
    if (filled == 0) firstHeld = clock.Now();
    const std::size_t take = std::min(size, buffer.size() - filled);
    std::memcpy(buffer.data() + filled, data, take);
    filled += take;
    data += take;
    size -= take;
    if (filled == buffer.size()) {
      const auto now = clock.Now();
      const bool grows = Grows(size, now);
      lastFull = now;
      if (grows) {
        buffer.resize(std::min(2 * buffer.size(), mostBytes));
        continue;
      }
      if (!Flush()) return false;
      flushed = true;
    }
  }
  if (filled > 0 && clock.Now() - firstHeld >= hold) {
    if (!Flush()) return false;
    flushed = true;
  }
  return true;
}

}  // namespace transfer
