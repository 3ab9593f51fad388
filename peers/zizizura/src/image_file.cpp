/*
 * Measures a file once on opening and checks later reads against that stored size, so Open must
 * succeed before Read can return data.
 */
#include "image_file.h"

#include "open_image.h"

namespace zizizura {
namespace {

// PE offsets are 32-bit; anything longer is not an image this library reads.
constexpr std::uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull;

}  // namespace

bool CImageFile::Open(const std::u16string& path) {
  file.reset();
  size = 0;
  // An embedded NUL would cut the path short in the C open call and name another file.
  if (path.empty() || path.find(u'\0') != std::u16string::npos) return false;
  file.reset(OpenImageForReading(path));
  if (!file) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file.get());
  if (end < 0 || static_cast<std::uint64_t>(end) > MAX_FILE_SIZE) {
    file.reset();
    return false;
  }
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool CImageFile::Read(std::uint64_t offset, std::size_t length, void* out) {
  // Subtracting cannot wrap as offset + length could: size 100, offset 96 leaves 4, so length 8
  // fails.
  if (!file || offset > size || length > size - offset) return false;
  if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, length, file.get()) == length;
}

}  // namespace zizizura
