// Writes a download's bytes at their offsets through one buffer. Bytes are written in order, and
// after a failed write nothing later is written: the file always holds an unbroken prefix of the
// download. A byte waits in the buffer for at most 20 ms, so a killed process loses little and
// the file keeps up with what has arrived (also while the first connection is in slow start).
//
// The buffer is small on purpose (a quarter of a MiB): measured on loopback, buffers that stay in
// the processor's cache beat multi-MiB ones by a third in time and CPU, and a writer thread of
// its own cost more CPU than it saved in time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xldl {

class CFileWriter {
 public:
  static constexpr std::size_t DEFAULT_BUFFER = 256 * 1024;

  explicit CFileWriter(int fd, std::size_t bufferBytes = DEFAULT_BUFFER);
  CFileWriter(const CFileWriter&) = delete;
  CFileWriter& operator=(const CFileWriter&) = delete;

  // Where the next appended byte goes; drops nothing, so Flush first.
  void Restart(std::int64_t position);
  // False once a write has failed.
  bool Append(const char* data, std::size_t size);
  // Writes everything buffered; false once a write has failed.
  bool Flush();
  // The errno of the first failed write, 0 when none.
  int Error() const { return error; }

 private:
  bool Write(const char* data, std::size_t size);

  const int fd;
  std::vector<char> buffer;
  std::size_t filled = 0;
  std::int64_t position = 0;  // of the buffer's first byte
  int error = 0;
  std::chrono::steady_clock::time_point firstHeld{};  // when the buffer's first byte came
};

}  // namespace xldl
