/*
 * Serves file reads from a block of memory through a position that Seek sets and Read advances.
 */
#include "sigcheck/memory_image_file.h"

#include <algorithm>
#include <cstring>

bool CMemoryImageFile::GetSize(std::uint64_t& fileSize) {
  fileSize = size;
  return true;
}

bool CMemoryImageFile::Seek(std::uint64_t offset) {
  position = offset;
  return true;
}

bool CMemoryImageFile::Read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) {
  // Seek accepts offsets past the end; a read there yields 0 bytes and still succeeds.
  const std::uint64_t available = position < size ? size - position : 0;
  bytesRead = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, available));
  if (bytesRead > 0) std::memcpy(buffer, data + position, bytesRead);
  position += bytesRead;
  return true;
}
