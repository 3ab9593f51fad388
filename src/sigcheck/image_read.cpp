/*
 * Reads exact byte counts from the image and reports each failure before returning false.
 * CHeaderWindow answers small header reads from a buffered stretch of the file and refills it
 * through ReadImageExact when a request falls outside. Its window fields must describe what the
 * buffer holds.
 */
#include "sigcheck/image_read.h"

#include <algorithm>
#include <cstring>

#include "platform/last_error.h"

void ReportImageOutOfMemory(std::uint32_t line) {
  platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  ReportSystemError(u"KvImageHlp", line, nullptr, u"申请内存失败");
}

bool GetImageFileSize(IImageFile& file, std::uint64_t& size) {
  if (file.GetSize(size)) return true;
  IMAGE_SYS_ERROR(u"GetFileSizeEx()失败");
  return false;
}

bool ReadImageExact(IImageFile& file, void* destination, std::uint32_t length, std::uint64_t offset) {
  if (!file.Seek(offset)) {
    IMAGE_SYS_ERROR(u"SetFilePointerEx()失败");
    return false;
  }
  std::uint32_t got = 0;
  if (!file.Read(destination, length, got)) {
    IMAGE_SYS_ERROR(u"ReadFile()失败");
    return false;
  }
  if (got != length) {
    IMAGE_APP_ERROR(1, u"文件长度不足");
    return false;
  }
  return true;
}

bool CHeaderWindow::Read(void* destination, std::uint32_t length, std::uint64_t offset) {
  // Subtracting avoids an overflowing sum: with a 1000-byte file and offset 990, length 11 fails
  // because 11 > 10.
  if (offset > fileSize || length > fileSize - offset) {
    IMAGE_APP_ERROR(1, u"文件缺失");
    return false;
  }
  auto* out = static_cast<std::uint8_t*>(destination);
  if (offset >= windowStart && offset + length <= windowStart + windowLength) {
    std::memcpy(out, buffer.get() + (offset - windowStart), length);
    return true;
  }
  if (length >= HEADER_WINDOW_SIZE) {
    if (!ReadImageExact(file, out, length, offset)) return false;
    // A large read bypasses the buffer, then leaves its tail there: 20000 bytes from offset 0 put
    // windowStart at 3616.
    windowStart = offset + length - HEADER_WINDOW_SIZE;
    windowLength = HEADER_WINDOW_SIZE;
    std::memcpy(buffer.get(), out + (length - HEADER_WINDOW_SIZE), HEADER_WINDOW_SIZE);
    return true;
  }
  const auto fill =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(HEADER_WINDOW_SIZE, fileSize - offset));
  // Empties the window first, since a failed read may leave the buffer partly overwritten.
  windowLength = 0;
  if (!ReadImageExact(file, buffer.get(), fill, offset)) return false;
  windowStart = offset;
  windowLength = fill;
  std::memcpy(out, buffer.get(), length);
  return true;
}
