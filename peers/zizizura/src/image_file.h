// A file opened for reading by UTF-16 path, read at explicit offsets with bounds checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace zizizura {

class CImageFile {
 public:
  // False when the file cannot be opened or is not a regular, sizeable file.
  bool Open(const std::u16string& path);
  std::uint64_t Size() const { return size; }
  // False unless all length bytes at offset lie inside the file and were read.
  bool Read(std::uint64_t offset, std::size_t length, void* out);
  template <typename T>
  std::optional<T> Get(std::uint64_t offset) {
    unsigned char raw[sizeof(T)];
    if (!Read(offset, sizeof raw, raw)) return std::nullopt;
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | raw[i]);
    return value;
  }

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> file;
  std::uint64_t size = 0;
};

}  // namespace zizizura
