// The open file that a signature check reads: a size, a position and exact reads. The caller
// opens and closes it; the check only seeks and reads. Failures leave the reason in the thread's
// last-error code. One thread at a time.
#pragma once

#include <cstdint>

class IImageFile {
 public:
  virtual ~IImageFile() = default;
  virtual bool GetSize(std::uint64_t& size) = 0;
  virtual bool Seek(std::uint64_t offset) = 0;
  // Reads up to length bytes at the position and advances it; bytesRead < length at the end.
  virtual bool Read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) = 0;
};
