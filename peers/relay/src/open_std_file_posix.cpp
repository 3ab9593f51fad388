#include "open_std_file.h"

std::FILE* OpenStdFile(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}
