/*
 * Reads a file's fixed version block and prints its four 16-bit parts in decimal, giving an empty
 * string when a step fails.
 */
#include "util/file_version.h"

#include <cstdio>
#include <vector>

#include "platform/file_version_info.h"

namespace {

constexpr DWORD VERSION_BUFFER_SIZE = 16384;

}  // namespace

std::u16string GetFileVersionString(const std::u16string& path) {
  if (path.empty()) return {};
  const DWORD size = platform::GetFileVersionInfoSize(path);
  // Zero means no version data; a size that reaches the fixed buffer's is refused too.
  if (size == 0 || size >= VERSION_BUFFER_SIZE) return {};
  std::vector<unsigned char> data(VERSION_BUFFER_SIZE);
  if (!platform::GetFileVersionInfo(path, VERSION_BUFFER_SIZE, data.data())) return {};
  const platform::FixedFileInfo* info = nullptr;
  if (!platform::VerQueryFixedFileInfo(data.data(), size, &info) || info == nullptr) return {};

  char text[64];
  // High half first: 0x000A0002 gives "10.2". Four parts of at most five digits and three dots fit
  // easily.
  const int length = std::snprintf(text, sizeof text, "%u.%u.%u.%u",
                                   static_cast<unsigned>(info->fileVersionMS >> 16),
                                   static_cast<unsigned>(info->fileVersionMS & 0xFFFF),
                                   static_cast<unsigned>(info->fileVersionLS >> 16),
                                   static_cast<unsigned>(info->fileVersionLS & 0xFFFF));
  if (length <= 0) return {};
  return std::u16string(text, text + length);
}
