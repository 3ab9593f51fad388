#include "thunder_module/temp_file.h"

#include <cstdio>

#include "platform/file_stream.h"
#include "platform/known_folders.h"

bool WriteTempFile(const std::uint8_t* data, std::uint32_t size, std::u16string& outName) {
  if (data == nullptr || size == 0) return false;
  const std::u16string folder = platform::GetTempFolder();
  if (folder.empty()) return false;
  outName = platform::CreateUniqueTempFile(folder, TEMP_FILE_PREFIX);
  if (outName.empty()) return false;
  std::FILE* file = platform::OpenFileStream(outName, "wb");
  if (file == nullptr) return false;
  const std::size_t written = std::fwrite(data, 1, size, file);
  const bool closed = std::fclose(file) == 0;
  return written == size && closed;
}
