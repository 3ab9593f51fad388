// An open file's bytes for the PE header reader: reads bounded by the size taken at open, with
// EINTR retried.
#pragma once

#include <cstdint>

#include "platform/pe_headers.h"
#include "platform/posix/file_descriptor_posix.h"

namespace platform::posix {

class CImageBytes : public IImageBytes {
 public:
  CImageBytes(int fd, std::uint64_t size) : fd(fd), size(size) {}

  std::uint64_t Size() const override { return size; }
  bool ReadAt(std::uint64_t offset, void* out, std::size_t length) const override {
    return ReadExactAt(fd, size, offset, out, length);
  }

 private:
  int fd;
  std::uint64_t size;
};

}  // namespace platform::posix
