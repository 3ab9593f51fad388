// Writes one connection's bytes at their offsets through one buffer. Bytes wait in the buffer
// for at most HOLD, so a killed process has lost little that it had received.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace transfer {

class CPieceWriter {
 public:
  static constexpr std::size_t DEFAULT_BUFFER = 128 * 1024;
  static constexpr std::chrono::milliseconds HOLD{10};

  explicit CPieceWriter(int fd, std::size_t bufferBytes = DEFAULT_BUFFER);
  CPieceWriter(const CPieceWriter&) = delete;
  CPieceWriter& operator=(const CPieceWriter&) = delete;

  // Where the next appended byte goes; the buffer must be empty (Flush first).
  void Restart(std::int64_t position);
  // False once a write has failed. flushed tells whether bytes reached the file.
  bool Append(const char* data, std::size_t size, bool& flushed);
  bool Flush();
  // One past the last byte written to the file.
  std::int64_t WrittenUntil() const { return position; }
  // errno of the write that failed.
  int Error() const { return error; }

 private:
  const int fd;
  std::vector<char> buffer;
  std::size_t filled = 0;
  std::int64_t position = 0;  // of the buffer's first byte
  bool failed = false;
  int error = 0;
  std::chrono::steady_clock::time_point firstHeld{};
};

}  // namespace transfer
