/*
 * Gathers appended bytes and writes them at a running offset when the buffer fills, when its
 * oldest byte is found to have waited long enough, or on Flush; the first error sticks and blocks
 * later writes, even after Restart.
 */
#include "file_writer.h"

#include <cerrno>
#include <cstring>

#include "transfer/file_calls.h"

namespace xldl {

namespace {
constexpr std::chrono::milliseconds MAX_HOLD{20};
}  // namespace

CFileWriter::CFileWriter(int fd, std::size_t bufferBytes) : fd(fd), buffer(bufferBytes) {}

void CFileWriter::Restart(std::int64_t at) {
  filled = 0;
  position = at;
}

bool CFileWriter::Write(const char* data, std::size_t size) {
  while (size > 0 && error == 0) {
    const std::int64_t n = transfer::files::WriteAt(fd, data, size, position);
    if (n <= 0) {
      // A write of zero bytes sets no errno; EIO stands in, since an error left at 0 would report
      // success with bytes missing.
      error = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    position += n;
  }
  return error == 0;
}

bool CFileWriter::Flush() {
  if (error != 0) return false;
  if (filled == 0) return true;
  const std::size_t size = filled;
  filled = 0;
  return Write(buffer.data(), size);
}

bool CFileWriter::Append(const char* data, std::size_t size) {
  if (error != 0) return false;
  while (size > 0) {
    // Timed from the first byte into an empty buffer, so later small appends cannot extend the
    // wait.
    if (filled == 0) firstHeld = std::chrono::steady_clock::now();
    const std::size_t take = std::min(size, buffer.size() - filled);
    std::memcpy(buffer.data() + filled, data, take);
    filled += take;
    data += take;
    size -= take;
    if (filled == buffer.size() && !Flush()) return false;
  }
  if (filled > 0 && std::chrono::steady_clock::now() - firstHeld >= MAX_HOLD) return Flush();
  return true;
}

}  // namespace xldl
