// An image file over bytes in memory (not owned), for tools, tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sigcheck/image_file.h"

class CMemoryImageFile : public IImageFile {
 public:
  CMemoryImageFile(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  bool GetSize(std::uint64_t& fileSize) override;
  bool Seek(std::uint64_t offset) override;
  bool Read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) override;

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::uint64_t position = 0;
};
