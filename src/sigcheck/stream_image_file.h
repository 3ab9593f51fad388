// An image file over a C library stream (not owned).
#pragma once

#include <cstdio>

#include "sigcheck/image_file.h"

class CStreamImageFile : public IImageFile {
 public:
  explicit CStreamImageFile(std::FILE* stream) : stream(stream) {}
  bool GetSize(std::uint64_t& size) override;
  bool Seek(std::uint64_t offset) override;
  bool Read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) override;

 private:
  std::FILE* stream;
};
