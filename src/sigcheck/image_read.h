// Exact reads of the image and the header window. Internal to KvImageHlp.
#pragma once

#include <cstdint>
#include <memory>

#include "sigcheck/image_file.h"
#include "sigcheck/kv_err_obj.h"
#include "sigcheck/kv_image_hlp.h"

#define IMAGE_SYS_ERROR(...) ReportSystemError(u"KvImageHlp", __LINE__, nullptr, __VA_ARGS__)
#define IMAGE_APP_ERROR(code, ...) ReportAppError(u"KvImageHlp", __LINE__, code, __VA_ARGS__)

// "申请内存失败" with the last error set to ERROR_NOT_ENOUGH_MEMORY first.
void ReportImageOutOfMemory(std::uint32_t line);

bool GetImageFileSize(IImageFile& file, std::uint64_t& size);
// Seeks to offset and reads exactly length bytes; any failure is reported.
bool ReadImageExact(IImageFile& file, void* destination, std::uint32_t length, std::uint64_t offset);

inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A read cache over the headers: many small reads, one 16 KB window.
class CHeaderWindow {
 public:
  CHeaderWindow(IImageFile& file, std::uint64_t fileSize, std::unique_ptr<std::uint8_t[]> buffer)
      : file(file), fileSize(fileSize), buffer(std::move(buffer)) {}
  // "文件缺失" when the request reaches past the end of the file.
  bool Read(void* destination, std::uint32_t length, std::uint64_t offset);
  std::uint64_t FileSize() const { return fileSize; }

 private:
  IImageFile& file;
  std::uint64_t fileSize;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::uint64_t windowStart = 0;
  std::uint32_t windowLength = 0;
};
