// Writes a download's bytes at their offsets through one buffer, for every range connection and
// for the Thunder SDK's plain one. Bytes are written in order, and after a failed write nothing
// later is: a plain connection's file always holds an unbroken prefix of its download. A byte
// waits in the buffer for at most the hold, so a killed process has lost little that it had
// received and the file keeps up with the network (also during a slow start).
//
// The buffer is made at the first byte and grows only while bytes come faster than the hold
// drains it (16 KiB, doubling up to the size given): a slow download holds 16 KiB, not the
// largest buffer, so thousands of slow tasks cost little memory.
//
// The buffer is small on purpose (a quarter of a MiB at most): measured on loopback, buffers
// that stay in the processor's cache beat multi-MiB ones by a third in time and CPU, and a writer
// thread of its own cost more CPU than it saved in time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transfer/clock.h"

namespace transfer {

class COffsetWriter {
 public:
  static constexpr std::size_t DEFAULT_BUFFER = 128 * 1024;
  static constexpr std::chrono::milliseconds DEFAULT_HOLD{10};

  explicit COffsetWriter(int fd, std::size_t bufferBytes = DEFAULT_BUFFER,
                         std::chrono::milliseconds hold = DEFAULT_HOLD,
                         const IClock& clock = SystemClock());
  COffsetWriter(const COffsetWriter&) = delete;
  COffsetWriter& operator=(const COffsetWriter&) = delete;

  // Where the next appended byte goes; the buffer must be empty (Flush first).
  void Restart(std::int64_t position);
  // False once a write has failed. flushed tells whether bytes reached the file.
  bool Append(const char* data, std::size_t size, bool& flushed);
  bool Append(const char* data, std::size_t size) {
    bool flushed = false;
    return Append(data, size, flushed);
  }
  bool Flush();
  // One past the last byte written to the file.
  std::int64_t WrittenUntil() const { return position; }
  // errno of the write that failed.
  int Error() const { return error; }
  // The buffer's size now: 0 before the first byte, the size given at the most.
  std::size_t BufferBytes() const { return buffer.size(); }

 private:
  bool Grows(std::size_t pending, IClock::TimePoint now) const;

  const int fd;
  const std::chrono::milliseconds hold;
  const IClock& clock;
  const std::size_t mostBytes;
  std::vector<char> buffer;
  std::size_t filled = 0;
  int appends = 0;  // since the last flush
  std::int64_t position = 0;  // of the buffer's first byte
  bool failed = false;
  int error = 0;
  IClock::TimePoint firstHeld{};
  IClock::TimePoint lastFull{};
};

}  // namespace transfer
