#include "transfer/offset_writer.h"

#include "transfer/file_calls.h"

#include <cerrno>
#include <cstring>

namespace transfer {

COffsetWriter::COffsetWriter(int fd, std::size_t bufferBytes, std::chrono::milliseconds hold,
                             const IClock& clock)
    : fd(fd), hold(hold), clock(clock), buffer(bufferBytes) {}

void COffsetWriter::Restart(std::int64_t at) {
  filled = 0;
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
  return true;
}

bool COffsetWriter::Append(const char* data, std::size_t size, bool& flushed) {
  flushed = false;
  if (failed) return false;
  while (size > 0) {
    if (filled == 0) firstHeld = clock.Now();
    const std::size_t take = std::min(size, buffer.size() - filled);
    std::memcpy(buffer.data() + filled, data, take);
    filled += take;
    data += take;
    size -= take;
    if (filled == buffer.size()) {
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
